/*
 * Measures how quickly a blocking call returns after its token is cancelled, by running it
 * asynchronously and polling a readiness condition first.
 */
#include "support/Stopping.h"

#include <future>

namespace lumaret::test
{
double secondsToStop(const CancelToken& token, const std::function<void()>& call,
                     const std::function<bool()>& ready)
{
    auto running = std::async(std::launch::async, call);
    // The wait doubles as the 10 ms pause, at most 1000 times, and ends early when the call has
    // already returned.
    for (int waited = 0; waited < 10000 && !ready(); waited += 10)
        if (running.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
            break;
    const auto cancelled = juce::Time::getMillisecondCounterHiRes();
    token.cancel();
    running.wait();
    return (juce::Time::getMillisecondCounterHiRes() - cancelled) / 1000.0;
}

std::function<bool()> after(int ms)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    return [start, ms] { return juce::Time::getMillisecondCounterHiRes() - start >= ms; };
}
} // namespace lumaret::test
