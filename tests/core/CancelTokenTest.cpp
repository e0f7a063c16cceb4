#include "core/CancelToken.h"

#include <gtest/gtest.h>

namespace lumaret
{
namespace
{
// A job's token watches both its own Cancel and the session's "stop everything".
TEST(CancelToken, ACombinedTokenFollowsEitherButStopsOnlyItself)
{
    for (const bool byFirst : {true, false})
    {
        const CancelToken own, everything;
        const auto job = CancelToken::anyOf({own, everything});
        const auto copy = job;
        EXPECT_FALSE(copy.isCancelled());
        (byFirst ? own : everything).cancel();
        EXPECT_TRUE(copy.isCancelled());
    }

    const CancelToken own, everything;
    const auto job = CancelToken::anyOf({own, everything});
    job.cancel();
    EXPECT_TRUE(job.isCancelled());
    EXPECT_FALSE(own.isCancelled());
    EXPECT_FALSE(everything.isCancelled());
}
} // namespace
} // namespace lumaret
