/*
 * Checks the paths a package names before an install uses them, and clears folder trees. Both
 * lookups resolve a name first and then test where it landed, returning an empty File when the
 * answer is not acceptable, so callers must compare with File() before use.
 */
#include "installer/StagingChecks.h"

#include <ftw.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace lumaret
{
namespace
{
String canonical(const File& file)
{
    char resolved[PATH_MAX];
    // realpath fails for a path that doesn't exist, and the empty result makes stagedItem refuse.
    if (realpath(file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return String::fromUTF8(resolved);
}

int makeOwnerWritable(const char* path, const struct stat* info, int kind, struct FTW*)
{
    // Deleting an entry needs write access to its folder, not to the entry: 0555 becomes 0755
    // here, and files are left alone.
    if (kind == FTW_D || kind == FTW_DNR)
        chmod(path, (info->st_mode & 07777) | S_IRWXU);
    return 0;
}
} // namespace

File stagedItem(const File& stagedFolder, const String& source)
{
    if (source.isEmpty())
        return {};
    // The path is resolved as text here ("a/../b" is b); the walk below sees what is really there.
    const auto item = stagedFolder.getChildFile(source);
    if (!item.isAChildOf(stagedFolder))
        return {};
    for (auto step = item; step != stagedFolder; step = step.getParentDirectory())
        if (step.isSymbolicLink())
            return {};
    if (!item.exists())
        return {};

    const auto folderPath = canonical(stagedFolder), itemPath = canonical(item);
    // The added slash keeps "/w/staged2/x" from passing as inside "/w/staged".
    if (folderPath.isEmpty() || !itemPath.startsWith(folderPath + "/"))
        return {};
    return item;
}

File replacedSibling(const File& destination, const String& name)
{
    if (name.isEmpty() || name.containsAnyOf("/\\") || name == "." || name == "..")
        return {};
    const auto sibling = destination.getSiblingFile(name);
    // A name such as "~x" passes the test above but can resolve elsewhere.
    if (sibling.getParentDirectory() != destination.getParentDirectory() || sibling.getFileName() != name)
        return {};
    return sibling;
}

void removeTree(const File& folder)
{
    if (folder == File())
        return;
    if (!folder.isDirectory() || folder.isSymbolicLink())
    {
        folder.deleteFile();
        return;
    }
    nftw(folder.getFullPathName().toRawUTF8(), makeOwnerWritable, 32, FTW_PHYS);
    folder.deleteRecursively();
}
} // namespace lumaret
