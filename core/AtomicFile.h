#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** Replaces file with text, all or nothing and durably: LF line endings become CR LF (as the state
    file has always had them), written to a temporary file beside it (readable by the user only),
    fsynced, renamed over it, and the folder fsynced so that the rename outlives a power cut. False
    when it could not; the old file is then unchanged. The one writer of every file the manager
    keeps (the state, settings, the remembered library, plan journals, kept-version records). */
bool replaceFileAtomically(const File& file, const String& text);

/** The same with bytes, written as they are. */
bool replaceFileAtomically(const File& file, const juce::MemoryBlock& bytes);

/** Makes an item durable: a file's content, or a folder's entries (after a rename into or out of
    it). Links are not followed; the empty file and a missing item are ignored. */
void syncToDisk(const File& item);
} // namespace lumaret
