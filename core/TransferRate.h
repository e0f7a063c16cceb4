#pragma once

#include "core/Juce.h"

#include <deque>

namespace lumaret
{
/** The speed of a download and the time it has left, from its bytes so far told over time. The
    speed is taken over the last few seconds, so that it follows a network that changes without
    jumping at every report, and it falls while nothing arrives. Not thread-safe: one owner feeds
    and asks it (the interface, on the message thread).

        rate.add(now, bytes);                      // at every progress report
        rate.bytesPerSecond(now);                  // 0 until a second's worth has been seen
        rate.secondsLeft(total, now);              // negative while unknown
        rate.stalled(now);                         // nothing new for a few seconds */
class TransferRate
{
public:
    /** The bytes so far (kept ones included) at nowMs (any steady clock in milliseconds, e.g.
        Time::getMillisecondCounterHiRes). Fewer bytes than before mean the download started
        afresh: what was seen before is forgotten. */
    void add(double nowMs, int64 bytes);

    /** Bytes a second over the last few seconds up to nowMs; 0 until the reports span a second. */
    double bytesPerSecond(double nowMs) const;

    /** Seconds until total bytes at the present speed; negative when that can't be told (no speed
        yet, nothing arriving, or total unknown: below 1). */
    double secondsLeft(int64 total, double nowMs) const;

    /** Whether no new byte has arrived for the last few seconds (since the first report, when
        none has); false before any report. */
    bool stalled(double nowMs) const;

private:
    struct Sample
    {
        double ms;
        int64 bytes;
    };
    std::deque<Sample> samples;
    double lastGrowthMs = 0.0;
};
} // namespace lumaret
