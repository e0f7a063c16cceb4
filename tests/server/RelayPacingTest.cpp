// The test relay's pacing: bytes passed at a rate take their time however they are cut up, so
// that a figure measured through the relay is one of the rate asked.

#include "support/Pacer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumaret::test
{
namespace
{
struct PaceCase
{
    const char* name;
    juce::int64 batch, batches, bytesPerSecond;
};

class RelayPacing : public ::testing::TestWithParam<PaceCase>
{
};

TEST_P(RelayPacing, BytesTakeTheirTimeAtTheRate)
{
    const auto& c = GetParam();
    double now = 0.0;
    Pacer pacer([&] { return now; });
    // As the relay does: whole milliseconds of sleep, none below one.
    for (juce::int64 i = 0; i < c.batches; ++i)
        if (const auto wait = pacer.sent(c.batch, c.bytesPerSecond); wait >= 1.0)
            now += std::floor(wait);
    now += pacer.sent(0, c.bytesPerSecond);

    const auto expected = (double)(c.batch * c.batches) * 1000.0 / (double)c.bytesPerSecond;
    EXPECT_NEAR(now, expected, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayPacing,
                         ::testing::Values(PaceCase{"SmallReadsAtAHighRate", 4096, 2000, 100000000},
                                           PaceCase{"FullReadsAt5MBs", 65536, 100, 5000000},
                                           PaceCase{"OneByteAtATime", 1, 5000, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RelayPacingPause, AnIdleLineEarnsNoBurstAndNoRateMeansNoWait)
{
    double now = 0.0;
    Pacer pacer([&] { return now; });
    EXPECT_DOUBLE_EQ(pacer.sent(1000, 1000), 1000.0);
    now += 10000.0;
    EXPECT_DOUBLE_EQ(pacer.sent(1000, 1000), 1000.0);
    EXPECT_DOUBLE_EQ(pacer.sent(1000000, 0), 0.0);
}
} // namespace
} // namespace lumaret::test
