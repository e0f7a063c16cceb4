#pragma once

#include "core/Juce.h"

// A file of ours that is there but can't be read (a flipped byte, a write cut short by another
// program, a newer format) is kept beside itself before anything replaces it, so that what it held
// is not lost to the next write.
namespace lumaret::damaged
{
/** How many kept copies of one file stay: "<name>.damaged" the newest, then "<name>.damaged.1" …. */
inline constexpr int copiesKept = 3;

/** Where the newest kept copy of file is: "<name>.damaged" beside it. */
File copyOf(const File& file);

/** Copies file to copyOf(file), older copies moving up one place and the oldest going, unless the
    newest copy already holds the same bytes; logs why it was kept (reason, never the contents).
    True when the copy is there. Blocks on the disk. */
bool keep(const File& file, const String& reason);
} // namespace lumaret::damaged
