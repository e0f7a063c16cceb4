#include "core/TransferRate.h"

namespace lumaret
{
namespace
{
constexpr double windowMs = 5000.0;
constexpr double shortestSpanMs = 1000.0;
// Long enough for a slow network's gaps between chunks, short enough to say so while it matters.
constexpr double stallMs = 3000.0;
} // namespace

void TransferRate::add(double nowMs, int64 bytes)
{
    if (!samples.empty() && bytes < samples.back().bytes)
        samples.clear();
    if (samples.empty() || bytes > samples.back().bytes)
        lastGrowthMs = nowMs;
    samples.push_back({nowMs, bytes});
    // One sample older than the window stays, so that the window is always spanned in full.
    while (samples.size() > 2 && samples[1].ms <= nowMs - windowMs)
        samples.pop_front();
}

double TransferRate::bytesPerSecond(double nowMs) const
{
    if (samples.empty())
        return 0.0;
    // From the last count before the window began (or the first one seen) up to now: while
    // nothing arrives, the window moves on and the speed falls to nothing.
    auto base = samples.front();
    for (const auto& sample : samples)
        if (sample.ms <= nowMs - windowMs)
            base = sample;
    const auto span = nowMs - base.ms;
    if (span < shortestSpanMs)
        return 0.0;
    return (double)(samples.back().bytes - base.bytes) * 1000.0 / span;
}

bool TransferRate::stalled(double nowMs) const
{
    return !samples.empty() && nowMs - lastGrowthMs >= stallMs;
}

double TransferRate::secondsLeft(int64 total, double nowMs) const
{
    const auto speed = bytesPerSecond(nowMs);
    if (total < 1 || speed <= 0.0 || samples.empty())
        return -1.0;
    return (double)juce::jmax<int64>(0, total - samples.back().bytes) / speed;
}
} // namespace lumaret
