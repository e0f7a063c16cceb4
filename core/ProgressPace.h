#pragma once

#include "core/Clock.h"

namespace lumaret
{
/** Which progress reports of a download are worth passing on: each new tenth of a percent, and
    at least every 100 ms while bytes arrive (the downloader calls at least that often), so that a
    slow download keeps moving and a fast one doesn't flood the interface with thousands. */
class ProgressPace
{
public:
    explicit ProgressPace(Clock clockToUse = steadyMilliseconds) : clock(std::move(clockToUse)) {}

    /** Whether to pass on a report of fraction (0..1); the last report of a download (last)
        always is, and so is every report without a measure (fraction below 0: the size is
        unknown, so there are no tenths to count). */
    bool due(double fraction, bool last = false)
    {
        if (fraction < 0.0)
            return true;
        const auto now = clock();
        const auto tenths = (int)(fraction * 1000.0);
        if (!last && tenths == shownTenths && now - shownAt < 100.0)
            return false;
        shownTenths = tenths;
        shownAt = now;
        return true;
    }

private:
    Clock clock;
    int shownTenths = -2;
    double shownAt = 0;
};
} // namespace lumaret
