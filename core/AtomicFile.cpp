#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret
{
bool replaceFileAtomically(const File& file, const String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText(text, false, false, "\r\n");
    return replaceFileAtomically(file, bytes.getMemoryBlock());
}

bool replaceFileAtomically(const File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary(file);
    // The temporary file removes itself when it goes out of scope, whatever happens below.
    {
        // Unbuffered, so that a write cut short (a full disk) is seen: the framework's
        // replaceWithText ignores it and would put a cut-off file in place of the old one.
        juce::FileOutputStream out(temporary.getFile(), 0);
        if (!out.openedOk())
            return false;
        chmod(temporary.getFile().getFullPathName().toRawUTF8(), 0600);
        if (!out.write(bytes.getData(), bytes.getSize()))
            return false;
        out.flush(); // fsync: on disk before the rename
        if (!out.getStatus().wasOk())
            return false;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return false;
    syncToDisk(file.getParentDirectory());
    return true;
}

void syncToDisk(const File& item)
{
    if (item == File())
        return;
    const int fd = ::open(item.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace lumaret
