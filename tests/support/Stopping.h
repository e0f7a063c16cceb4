#pragma once

#include "core/CancelToken.h"
#include "support/TestSupport.h"

#include <functional>

namespace lumaret::test
{
/** Runs call on a thread of its own, cancels token once ready answers true (asked every 10 ms,
    for at most 10 s), and returns the seconds from the cancel until call returned.

        const auto seconds = secondsToStop(token, [&] { outcome = api.post(...); }, [&] { return true; });
*/
double secondsToStop(const CancelToken& token, const std::function<void()>& call,
                     const std::function<bool()>& ready);

/** A ready condition for secondsToStop: true once ms milliseconds have passed since it was made. */
std::function<bool()> after(int ms);
} // namespace lumaret::test
