#include "Stage.h"
#include "ViewFixture.h"

#include "ui/Palette.h"

namespace lumaret::test
{
namespace
{
/** A staged row drawn at scale 1, to read its pixels. */
class RowPixels : public ViewFixture
{
protected:
    void SetUp() override { openView(); }

    juce::Image stage(const Job& job, float phase = 0.0f)
    {
        auto pulsar = productInfo("p", "1.2.0", "1.1.0");
        pulsar.name = "Pulsar";
        show({pulsar});
        view->library().setJob("p", job);
        view->rebuildRows();
        auto* r = row("p");
        r->setPhase(phase);
        return r->createComponentSnapshot(r->getLocalBounds(), true, 1.0f);
    }
};

TEST_F(RowPixels, ADeterminateBarCoversItsFractionOfTheRow)
{
    const auto image = stage(Job::installing(InstallStage::downloading, 0.426));
    ASSERT_EQ(image.getWidth(), 616);
    ASSERT_EQ(image.getHeight(), 118);
    const int end = (int)(616 * 0.426); // 262.4
    for (int y : {116, 117})
    {
        EXPECT_TRUE(near(image.getPixelAt(0, y), palette::accent));
        EXPECT_TRUE(near(image.getPixelAt(end - 1, y), palette::accent));
        EXPECT_FALSE(near(image.getPixelAt(end + 1, y), palette::accent));
    }
    EXPECT_TRUE(near(image.getPixelAt(end + 1, 117), palette::line));
    EXPECT_TRUE(near(image.getPixelAt(end + 1, 116), palette::background));
}

TEST_F(RowPixels, TheSweepSitsWherePhaseSays)
{
    // Half-way through a sweep: the 22 % segment starts at 0.5 × (w + 0.22 w) − 0.22 w.
    const auto image = stage(Job::uninstalling(), 2.5f);
    const float w = 616.0f, segment = 0.22f * w, start = 0.5f * (w + segment) - segment;
    EXPECT_FALSE(near(image.getPixelAt((int)start - 2, 116), palette::accent));
    EXPECT_TRUE(near(image.getPixelAt((int)start + 2, 116), palette::accent));
    EXPECT_TRUE(near(image.getPixelAt((int)(start + segment) - 2, 116), palette::accent));
    EXPECT_FALSE(near(image.getPixelAt((int)(start + segment) + 2, 116), palette::accent));
}

TEST_F(RowPixels, AFailureIsWrittenInTheErrorColour)
{
    const juce::Rectangle<int> statusBand(0, 64, 300, 20);
    const auto failed = stage(Job::failed("The download was damaged on the way. Try again."));
    EXPECT_TRUE(anyPixel(failed, statusBand, palette::error));
    EXPECT_FALSE(anyPixel(failed.getClippedImage({0, 116, 616, 2}), {0, 0, 616, 2}, palette::accent));

    const auto fine = stage({});
    EXPECT_FALSE(anyPixel(fine, statusBand, palette::error));
    EXPECT_TRUE(anyPixel(fine, statusBand, palette::text));
}
} // namespace
} // namespace lumaret::test
