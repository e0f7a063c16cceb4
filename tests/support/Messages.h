#pragma once

#include "core/Juce.h"

namespace lumaret::test
{
/** What the manager says when the server cannot be reached. */
inline const juce::String unreachable =
    "Lumaret's server can't be reached right now. Check your internet connection, or try again later.";
/** ... when the connection broke off after bytes arrived. */
inline const juce::String cutOff = "The connection to Lumaret's server broke off during the download.";
/** ... when the server stopped sending and the wait ran out. */
inline const juce::String stalledText = "Lumaret's server stopped sending the download.";
/** ... when a request was taken and then left unanswered until the wait ran out. */
inline const juce::String unanswered = "Lumaret's server didn't answer in time. Try again shortly.";
} // namespace lumaret::test
