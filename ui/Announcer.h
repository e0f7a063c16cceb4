#pragma once

#include "core/Juce.h"

#include <functional>

namespace lumaret::announcer
{
/** Has the screen reader speak `text` now, interrupting what it reads when `urgent`: for what the
    eye sees change without the focus moving there (a job's end, the list going offline). */
void announce(const String& text, bool urgent = false);

/** Sends announcements to `catcher` instead of the platform until replaced; an empty function
    restores the platform. For tests, which listen without a screen reader. */
void setCatcher(std::function<void(const String&)> catcher);
} // namespace lumaret::announcer
