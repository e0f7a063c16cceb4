#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** Replaces file with text (LF line endings become CR LF, as the state file has always had), all
    or nothing: a temporary file beside it, written unbuffered, flushed and readable by the user
    only, renamed into place. False when it could not; the old file is then unchanged. */
bool replaceFileAtomically(const File& file, const String& text);

/** The same with bytes, written as they are. */
bool replaceFileAtomically(const File& file, const juce::MemoryBlock& bytes);
} // namespace lumaret
