#include "core/ProgressPace.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumaret
{
namespace
{
// A fast download reports every 64 KiB: of a gigabyte's sixteen thousand reports about a thousand
// pass, one per tenth of a percent, and the last always does.
TEST(ProgressPace, PassesEachNewTenthOfAPercentAndTheEnd)
{
    ProgressPace pace;
    const int64 size = 1024LL * 1024 * 1024;
    int passed = 0;
    for (int64 bytes = 65536; bytes <= size; bytes += 65536)
        passed += pace.due((double)bytes / (double)size, bytes == size) ? 1 : 0;
    // The first tenth, then each new one; a report that still falls in the same tenth only after
    // 100 ms (this loop is far quicker than that, but a slow machine may pass a few more).
    EXPECT_GE(passed, 1000);
    EXPECT_LE(passed, 1100);
    EXPECT_TRUE(pace.due(1.0, true));
    // Without a size there is nothing to count in tenths: each report passes.
    EXPECT_TRUE(pace.due(-1.0));
    EXPECT_TRUE(pace.due(-1.0));
}

// A slow line: bytes trickle in without reaching the next tenth of a percent for a second. The bar
// still moves: a report passes once 100 ms have gone by since the last one that passed.
TEST(ProgressPace, PassesATrickleEveryHundredMilliseconds)
{
    double now = 5000.0;
    ProgressPace pace([&now] { return now; });
    const double fraction = 0.42012; // one tenth of a percent throughout
    EXPECT_TRUE(pace.due(fraction));
    std::vector<double> passedAt;
    for (int step = 1; step <= 100; ++step)
    {
        now += 10.0;
        if (pace.due(fraction + step * 1e-7))
            passedAt.push_back(now - 5000.0);
    }
    EXPECT_EQ(passedAt, (std::vector<double>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
}
} // namespace
} // namespace lumaret
