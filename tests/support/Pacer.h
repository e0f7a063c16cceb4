#pragma once

#include "core/Clock.h"

namespace lumaret::test
{
/** Keeps bytes going out at a rate: each batch is due a batch's worth of time after the one before
    (or after now, when the line was idle), kept in fractions of a millisecond so that many small
    batches add up to their full time.

        Pacer pacer;
        write(n); sleepFor(pacer.sent(n, 5000000));   // 5 MB/s */
class Pacer
{
public:
    explicit Pacer(lumaret::Clock clock = steadyMilliseconds) : clock(std::move(clock)) {}

    /** Takes note of `bytes` sent at `bytesPerSecond` (0: no limit) and answers the milliseconds
        to wait before the next byte is due. */
    double sent(juce::int64 bytes, juce::int64 bytesPerSecond);

private:
    lumaret::Clock clock;
    double due = 0.0;
};
} // namespace lumaret::test
