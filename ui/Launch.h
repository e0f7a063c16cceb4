#pragma once

#include "core/Juce.h"

namespace lumaret::launch
{
/** Starts an installed app: an app bundle through the system's "open", a plain folder through
    the first "*.exe" directly inside it. Never through a shell, so no character of the path can
    turn into a command. Returns whether something was started. */
bool openApplication(const juce::File& app);

/** Hands a web address to the desktop's opener as one argument (the default browser). */
bool openAddress(const juce::String& address);
} // namespace lumaret::launch
