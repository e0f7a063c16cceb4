#pragma once

#include "core/Juce.h"

#include <functional>

namespace lumaret
{
/** Milliseconds on a steady clock, for what measures short pauses (progress pacing, guards against
    a double click's second press). A function, so that tests can turn time by hand. */
using Clock = std::function<double()>;

/** The real clock: Time::getMillisecondCounterHiRes. */
inline double steadyMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace lumaret
