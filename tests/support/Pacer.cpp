#include "support/Pacer.h"

#include <algorithm>

namespace lumaret::test
{
double Pacer::sent(juce::int64 bytes, juce::int64 bytesPerSecond)
{
    const auto now = clock();
    if (bytesPerSecond <= 0)
    {
        due = now;
        return 0.0;
    }
    // An idle line earns no credit: what comes after a pause is paced from the pause's end.
    due = std::max(due, now) + (double)bytes * 1000.0 / (double)bytesPerSecond;
    return due - now;
}
} // namespace lumaret::test
