/*
 * Draws one product row off screen at scale 1 and compares its pixels with palette colours. The
 * fixture opens the view before each test; a test then gives the row's product a job, rebuilds the
 * rows and takes a snapshot, so a colour is judged as the row really paints it. The bar tests work
 * out by hand where an edge must fall and probe on both sides of it, while the verdict test
 * compares whole clipped areas.
 */
#include "Stage.h"
#include "ViewFixture.h"

#include "ui/Palette.h"
#include "ui/text/Typeset.h"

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
        // Looked up only after the rebuild, so the pointer is to the row that now stands for the
        // product and shows the job.
        auto* r = row("p");
        r->setPhase(phase);
        return r->createComponentSnapshot(r->getLocalBounds(), true, 1.0f);
    }
};

TEST_F(RowPixels, ADeterminateBarCoversItsFractionOfTheRow)
{
    const auto image = stage(Job::installing(InstallStage::downloading, 0.426));
    // The positions probed below are worked out from this size, so another size ends the test
    // here.
    ASSERT_EQ(image.getWidth(), 616);
    ASSERT_EQ(image.getHeight(), 118);
    // Column 261 must be filled and 263 not. Column 262 isn't probed, because the bar ends part of
    // the way across it.
    const int end = (int)(616 * 0.426); // 262.4
    for (int y : {116, 117})
    {
        EXPECT_TRUE(near(image.getPixelAt(0, y), palette::accent));
        EXPECT_TRUE(near(image.getPixelAt(end - 1, y), palette::accent));
        EXPECT_FALSE(near(image.getPixelAt(end + 1, y), palette::accent));
    }
    // Past its end the bar uncovers the divider on the bottom line only; the line above shows
    // plain background.
    EXPECT_TRUE(near(image.getPixelAt(end + 1, 117), palette::line));
    EXPECT_TRUE(near(image.getPixelAt(end + 1, 116), palette::background));
}

TEST_F(RowPixels, TheSweepSitsWherePhaseSays)
{
    // Half-way through a sweep: the 22 % segment starts at 0.5 × (w + 0.22 w) − 0.22 w.
    const auto image = stage(Job::uninstalling(), 2.5f);
    // With numbers: segment 135.52, start 0.5 × 751.52 − 135.52 = 240.24, end 375.76. The probes
    // are columns 238, 242, 373 and 377. Of the phase 2.5 only the half counts.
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
    // The clipped strip has its own origin, so the area searched starts at 0, 0 and not at 116.
    EXPECT_FALSE(anyPixel(failed.getClippedImage({0, 116, 616, 2}), {0, 0, 616, 2}, palette::accent));

    const auto fine = stage({});
    EXPECT_FALSE(anyPixel(fine, statusBand, palette::error));
    EXPECT_TRUE(anyPixel(fine, statusBand, palette::text));
}
// A check's verdict stands under the version line, not in its place: at the narrowest window both
// are drawn whole, one under the other.
TEST_F(RowPixels, ACheckVerdictLeavesTheVersionLineAtTheNarrowestWindow)
{
    view->setSize(560, 560);
    const auto before = stage({});
    const String verdict = "Pulsar.vst3 was changed since it was installed. Pulsar.component was changed "
                           "since it was installed. Pulsar.clap is missing.";
    const auto checked = stage(Job::checked(verdict, true));
    ASSERT_EQ(checked.getWidth(), 560 - 2 * 32);
    // Taken from the row as it stands with the verdict, and used on both pictures.
    const auto lines = row("p")->lines();

    // The version line as it was before the check.
    EXPECT_TRUE(anyPixel(checked, lines.status, palette::text));
    EXPECT_TRUE(sameImage(checked.getClippedImage(lines.status), before.getClippedImage(lines.status)));
    EXPECT_FALSE(anyPixel(checked, lines.status, palette::error));

    // The verdict below it, on two lines, as drawn with no limit of lines: nothing cut.
    EXPECT_GE(lines.verdict.getY(), lines.status.getBottom());
    EXPECT_LE(lines.verdict.getBottom(), 116) << "clear of the divider";
    juce::Image whole(juce::Image::ARGB, checked.getWidth(), checked.getHeight(), true);
    {
        juce::Graphics g(whole);
        g.setColour(palette::error);
        g.setFont(view->look().body(13.5f));
        // The same corner and width as the row's verdict, so lines break alike, but with 200 of
        // height for any further line.
        typeset::draw(g, verdict, lines.verdict.withHeight(200), juce::Justification::topLeft,
                      {10, true, 1.0f});
    }
    // Without ink in the lower half, a one-line verdict would pass the comparison below and prove
    // nothing about the second line.
    const auto secondLine = lines.verdict.withTrimmedTop(lines.verdict.getHeight() / 2);
    EXPECT_TRUE(anyPixel(whole, secondLine, palette::error)) << "the verdict takes two lines";
    EXPECT_TRUE(sameImage(checked.getClippedImage(lines.verdict), whole.getClippedImage(lines.verdict)));
}
} // namespace
} // namespace lumaret::test
