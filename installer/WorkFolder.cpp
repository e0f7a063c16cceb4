// A work folder holds an install's download, its unpacked tree and a plan's backups. Its maker holds
// an flock on "work.lock" inside it from the moment it exists until it is removed (or left for the
// user), so that recovery, which removes every work folder nobody holds, never takes a live one.
// The kernel drops the lock when the process dies: then the folder is abandoned.

#include "installer/WorkFolder.h"

#include "core/Platform.h"
#include "installer/FileOps.h"
#include "installer/PlanJournal.h"
#include "installer/StagingChecks.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret
{
namespace
{
std::mutex heldLock;

/** This process's work folders and the descriptors that hold their locks. */
std::map<String, int>& heldFolders()
{
    static std::map<String, int> folders;
    return folders;
}

/** Makes one folder and takes its lock; false when it could not, or lost it to a recovery that
    found the folder before the lock was taken. */
bool makeHeld(const File& folder)
{
    // Installs that start together race to create the folders above it, and the framework reports
    // the loser's "already exists" as a failure: try again while folders keep appearing.
    for (int attempt = 0; attempt < 8 && !folder.isDirectory(); ++attempt)
        folder.createDirectory();
    if (!folder.isDirectory())
        return false;
    const int fd = fileops::tryLock(folder.getChildFile(PlanJournal::workLockName));
    if (fd < 0)
        return false;
    // Private: the downloads and the backups of the user's plug-ins are nobody else's business.
    ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
    std::lock_guard<std::mutex> guard(heldLock);
    // A folder that someone else removed needs no holding any more.
    for (auto it = heldFolders().begin(); it != heldFolders().end();)
        if (File(it->first).isDirectory())
            ++it;
        else
        {
            ::close(it->second);
            it = heldFolders().erase(it);
        }
    heldFolders()[folder.getFullPathName()] = fd;
    return true;
}
} // namespace

File Installer::createWorkFolder()
{
    const auto root = platform::dataDirectory().getChildFile("work");
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto folder = root.getChildFile(juce::Uuid().toString());
        if (makeHeld(folder))
            return folder;
    }
    return {};
}

void Installer::releaseWorkFolder(const File& folder)
{
    std::lock_guard<std::mutex> guard(heldLock);
    const auto held = heldFolders().find(folder.getFullPathName());
    if (held == heldFolders().end())
        return;
    ::close(held->second);
    heldFolders().erase(held);
}

void Installer::removeWorkFolder(const File& folder)
{
    // Still held while it goes, so that nobody else works on it half-removed.
    removeTree(folder);
    releaseWorkFolder(folder);
}

void Installer::settleWorkFolder(const File& folder)
{
    // runPlan keeps its backups in "backup/local" of the work folder.
    if (fileops::isPresent(folder.getChildFile("backup/local")) ||
        fileops::isPresent(folder.getChildFile(PlanJournal::journalName)))
        releaseWorkFolder(folder);
    else
        removeWorkFolder(folder);
}
} // namespace lumaret
