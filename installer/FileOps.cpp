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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

bool isPresent(const File& item)
{
    struct stat info;
    return item != File() && ::lstat(item.getFullPathName().toRawUTF8(), &info) == 0;
}

bool move(const File& from, const File& to)
{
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
    return !isPresent(item);
}

int tryLock(const File& lockFile)
{
    const auto path = lockFile.getFullPathName();
    const int fd = ::open(path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat held, atPath;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(path.toRawUTF8(), &atPath) == 0 && held.st_ino == atPath.st_ino &&
        held.st_dev == atPath.st_dev)
        return fd;
    ::close(fd);
    return -1;
}

void syncFolder(const File& folder)
{
    if (folder != File())
        syncPath(pathOf(folder));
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
        syncPath(root.parent_path());
    }
    catch (...)
    {
    }
}
bool writeDurably(const File& file, const String& text)
{
    const auto temporary = file.getSiblingFile(file.getFileName() + ".tmp");
    const int fd =
        ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto utf8 = text.toStdString();
    bool written = ::write(fd, utf8.data(), utf8.size()) == (ssize_t)utf8.size() && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written ||
        std::rename(temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }
    syncFolder(file.getParentDirectory());
    return true;
}
} // namespace lumaret::fileops
