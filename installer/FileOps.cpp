/*
 * Moves, copies, deletes, locks and flushes items by path, treating a symbolic link as an item of
 * its own. move and copy share one precondition, tested with isPresent: something at the source
 * and nothing at the target. Failures come back as return values, exceptions from std::filesystem
 * included, except in syncTree, which reports none.
 */
#include "installer/FileOps.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumaret::fileops
{
namespace
{
fs::path pathOf(const File& file)
{
    return fs::path(file.getFullPathName().toStdString());
}

void syncPath(const fs::path& path)
{
    syncToDisk(File(String::fromUTF8(path.c_str())));
}
} // namespace

bool isPresent(const File& item)
{
    struct stat info;
    return item != File() && ::lstat(item.getFullPathName().toRawUTF8(), &info) == 0;
}

bool move(const File& from, const File& to)
{
    // std::rename would replace a file already at the target, so that is ruled out first. It also
    // fails between two file systems.
    if (from == File() || to == File() || !isPresent(from) || isPresent(to))
        return false;
    return std::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool copy(const File& from, const File& to)
{
    if (from == File() || to == File() || !isPresent(from) || isPresent(to))
        return false;
    try
    {
        std::error_code error;
        fs::copy(pathOf(from), pathOf(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 error);
        return !error;
    }
    catch (...)
    {
        return false;
    }
}

bool remove(const File& item)
{
    if (item == File())
        return false;
    try
    {
        std::error_code error;
        fs::remove_all(pathOf(item), error);
    }
    catch (...)
    {
    }
    // Judged by what is left, not by error, so an item that was never there counts as removed.
    return !isPresent(item);
}

int tryLock(const File& lockFile)
{
    const auto path = lockFile.getFullPathName();
    const int fd = ::open(path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat held, atPath;
    // flock holds the opened file, not its path: if the file were replaced between open and flock,
    // two processes could each lock a different one. Equal inode and device numbers show that the
    // path still names the locked file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(path.toRawUTF8(), &atPath) == 0 && held.st_ino == atPath.st_ino &&
        held.st_dev == atPath.st_dev)
        return fd;
    ::close(fd);
    return -1;
}

void syncTree(const File& item)
{
    try
    {
        std::error_code error;
        const auto root = pathOf(item);
        if (fs::is_directory(fs::symlink_status(root, error)))
            for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
                 it.increment(error))
                if (!it->is_symlink(error))
                    syncPath(it->path());
        if (!fs::is_symlink(fs::symlink_status(root, error)))
            syncPath(root);
        // The parent folder holds the item's name, so a new entry needs it synced too.
        syncPath(root.parent_path());
    }
    catch (...)
    {
    }
}
} // namespace lumaret::fileops
