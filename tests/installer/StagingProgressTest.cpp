// How an install's download reports its progress on a slow network: by time as well as by bytes.
#include "support/CuttingProxy.h"
#include "support/StagingFixture.h"

namespace lumaret::test
{
namespace
{
class StagingProgress : public StagingFixture
{
};

// A 70 KB package is barely more than one 64 KiB chunk: counted by chunks alone it would jump
// from nothing to 94 % after two seconds at this rate.
TEST_F(StagingProgress, ASmallPackageMovesSmoothlyOnASlowNetwork)
{
    bundle("Nova.vst3");
    const auto padding = contents.getChildFile("padding.bin");
    const auto noise = randomBytes(70 * 1024);
    ASSERT_TRUE(padding.replaceWithData(noise.data(), noise.size()));
    auto release = publish({component("vst3", "Nova.vst3")});
    CuttingProxy proxy(server->port());
    proxy.limitRate(40000);
    url = proxy.rewrite(url);

    std::vector<std::pair<double, double>> downloading; // (ms, fraction)
    const auto outcome = Installer::install(
        *api, url, release,
        [&](InstallStage stage, InstallBytes bytes)
        {
            if (stage == InstallStage::downloading)
                downloading.emplace_back(juce::Time::getMillisecondCounterHiRes(), bytes.fraction());
        });

    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    ASSERT_FALSE(downloading.empty());
    EXPECT_EQ(downloading.back().second, 1.0);
    int below = 0;
    for (size_t i = 0; i < downloading.size(); ++i)
    {
        below += downloading[i].second < 0.9 ? 1 : 0;
        if (i == 0)
            continue;
        EXPECT_GE(downloading[i].second, downloading[i - 1].second);
        // The same tenth of a percent again only after a pause.
        if ((int)(downloading[i].second * 1000) == (int)(downloading[i - 1].second * 1000) &&
            i + 1 < downloading.size())
        {
            EXPECT_GE(downloading[i].first - downloading[i - 1].first, 90.0);
        }
    }
    EXPECT_GE(below, 8);
}
} // namespace
} // namespace lumaret::test
