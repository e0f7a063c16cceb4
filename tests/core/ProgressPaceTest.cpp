#include "core/ProgressPace.h"

#include <gtest/gtest.h>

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
} // namespace
} // namespace lumaret
