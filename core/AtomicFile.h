#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** Replaces file with the text (UTF-8, lines ending in CR LF) all or nothing: written to a
    temporary file beside it, flushed, made readable by the user only, then renamed into place.
    False when that failed, the old file then unchanged and no temporary file left behind. */
bool replaceFileAtomically(const File& file, const String& text);
} // namespace lumaret
