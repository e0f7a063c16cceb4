#pragma once

#include "support/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace lumaret::test
{
/** Runs `body` on a thread of its own with a private mount namespace: mounts made there (read-only
    binds of folders, file systems of their own) are seen by that thread and the programs it starts,
    and vanish with them. Root cannot be stopped by permission bits, but it can by a read-only mount. */
class PrivateMounts
{
public:
    static void run(const std::function<void(PrivateMounts&)>& body)
    {
        std::thread thread(
            [&body]
            {
                PrivateMounts mounts;
                ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "no mount namespace: " << strerror(errno);
                ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
                body(mounts);
            });
        thread.join();
    }

    void readOnly(const File& folder)
    {
        const auto path = folder.getFullPathName().toStdString();
        ASSERT_EQ(mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << path;
        ASSERT_EQ(mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << path;
    }

    /** Lifts a mount made here again (readOnly or separateFileSystem). */
    void unmount(const File& folder)
    {
        const auto path = folder.getFullPathName().toStdString();
        ASSERT_EQ(umount2(path.c_str(), 0), 0) << path << ": " << strerror(errno);
    }

    /** A fresh, empty file system of at most `bytes` at folder (hiding what was there), for a full disk. */
    void smallFileSystem(const File& folder, juce::int64 bytes)
    {
        folder.createDirectory();
        const auto path = folder.getFullPathName().toStdString();
        const auto options = "mode=0755,size=" + std::to_string(bytes);
        ASSERT_EQ(mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()), 0)
            << path << ": " << strerror(errno);
    }

    /** A fresh, empty file system at folder: renames into or out of it fail, so copies take over. */
    void separateFileSystem(const File& folder)
    {
        folder.createDirectory();
        const auto path = folder.getFullPathName().toStdString();
        ASSERT_EQ(mount("tmpfs", path.c_str(), "tmpfs", 0, "mode=0755"), 0) << path;
    }
};
} // namespace lumaret::test
