/*
 * Keeps a copy of an unreadable file beside it before something overwrites it. keep reads the
 * bytes, compares them with the newest copy, shifts the older ones through olderCopy, then writes
 * the new copy in the place just freed.
 */
#include "core/DamagedFile.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

namespace lumaret::damaged
{
namespace
{
File olderCopy(const File& file, int age)
{
    return age == 0 ? copyOf(file) : file.getSiblingFile(file.getFileName() + ".damaged." + String(age));
}
} // namespace

File copyOf(const File& file)
{
    return file.getSiblingFile(file.getFileName() + ".damaged");
}

bool keep(const File& file, const String& reason)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
    {
        log::error(file.getFullPathName() + " can't be read (" + reason + ") nor kept");
        return false;
    }
    // Read again and again while it stays damaged: one copy of the same bytes is enough.
    juce::MemoryBlock newest;
    if (copyOf(file).loadFileAsData(newest) && newest == bytes)
        return true;

    // Goes from the oldest place down, so no copy is overwritten before it has moved: with three
    // kept, ".damaged.1" goes to ".damaged.2", then ".damaged" to ".damaged.1".
    for (int age = copiesKept - 1; age > 0; --age)
        if (olderCopy(file, age - 1).existsAsFile())
            olderCopy(file, age - 1).moveFileTo(olderCopy(file, age));
    if (!replaceFileAtomically(copyOf(file), bytes))
    {
        log::error(file.getFullPathName() + " can't be read (" + reason + ") and couldn't be kept as " +
                   copyOf(file).getFileName());
        return false;
    }
    log::warning(file.getFullPathName() + " can't be read (" + reason + "): kept as " +
                 copyOf(file).getFileName() + " (" + log::bytes((int64)bytes.getSize()) + ")");
    return true;
}
} // namespace lumaret::damaged
