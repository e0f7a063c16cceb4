#include "core/TransferRate.h"

#include <gtest/gtest.h>

namespace lumaret
{
namespace
{
TEST(TransferRate, FollowsTheRecentSpeedAndTellsTheTimeLeft)
{
    TransferRate rate;
    rate.add(0, 0);
    EXPECT_EQ(rate.bytesPerSecond(500), 0.0); // too soon to tell
    EXPECT_LT(rate.secondsLeft(100000, 500), 0.0);

    // 1000 bytes a second for ten seconds, reported every 100 ms.
    for (int ms = 100; ms <= 10000; ms += 100)
        rate.add(ms, ms);
    EXPECT_NEAR(rate.bytesPerSecond(10000), 1000.0, 1.0);
    EXPECT_NEAR(rate.secondsLeft(40000, 10000), 30.0, 0.1);
    EXPECT_LT(rate.secondsLeft(0, 10000), 0.0); // no size known

    // Then ten times faster: within the window the old pace no longer counts.
    for (int ms = 10100; ms <= 20000; ms += 100)
        rate.add(ms, 10000 + (ms - 10000) * 10);
    EXPECT_NEAR(rate.bytesPerSecond(20000), 10000.0, 100.0);
}

TEST(TransferRate, FallsWhileNothingArrivesAndStartsAgainAfterARestart)
{
    TransferRate rate;
    for (int ms = 0; ms <= 5000; ms += 100)
        rate.add(ms, ms * 2);
    const auto flowing = rate.bytesPerSecond(5000);
    EXPECT_LT(rate.bytesPerSecond(8000), flowing / 2); // stalled for three seconds
    EXPECT_EQ(rate.bytesPerSecond(20000), 0.0);
    EXPECT_LT(rate.secondsLeft(100000, 20000), 0.0);

    rate.add(21000, 50); // fewer bytes than before: a new start
    rate.add(22000, 1050);
    EXPECT_NEAR(rate.bytesPerSecond(22000), 1000.0, 1.0);
}

TEST(TransferRate, TellsAStallWithinAFewSeconds)
{
    TransferRate rate;
    EXPECT_FALSE(rate.stalled(0)) << "nothing reported yet";
    rate.add(0, 0);
    EXPECT_FALSE(rate.stalled(2900));
    EXPECT_TRUE(rate.stalled(3000)) << "not a byte since the start";

    for (int ms = 3100; ms <= 6000; ms += 100)
        rate.add(ms, ms);
    EXPECT_FALSE(rate.stalled(6000));
    // Reports of the same count (a paced report with nothing new) are no progress.
    rate.add(7000, 6000);
    rate.add(8500, 6000);
    EXPECT_FALSE(rate.stalled(8900));
    EXPECT_TRUE(rate.stalled(9000));
    EXPECT_GT(rate.bytesPerSecond(9000), 0.0) << "the speed alone would still say bytes flow";
    rate.add(9100, 6100);
    EXPECT_FALSE(rate.stalled(9100));
}
} // namespace
} // namespace lumaret
