#pragma once

#include "core/Juce.h"

#include <functional>

namespace lumaret
{
/** Reports an install's stage ("Preparing", "Downloading", "Checking", …) and how far it is
    (0..1, or -1 for no measure); answer false to stop it. Called on the installing thread. */
using InstallProgress = std::function<bool(const String& stage, double fraction)>;
} // namespace lumaret
