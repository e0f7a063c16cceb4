#pragma once

#include "core/Juce.h"

namespace lumaret::test
{
/** What the manager says when the server cannot be reached. */
inline const juce::String unreachable =
    "Couldn't reach Lumaret. Check your internet connection and try again.";
} // namespace lumaret::test
