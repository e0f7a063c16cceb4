#include "selfupdate/SelfUpdateInternal.h"

#include "core/Platform.h"
#include "selfupdate/Reasons.h"

#include <unistd.h>

namespace lumaret::selfupdate
{
File currentApp()
{
    return platform::runningCopy();
}

String whyNot()
{
    return whyNot(currentApp());
}

String whyNot(const File& runningCopy)
{
    if (!runningCopy.getFileName().endsWithIgnoreCase(".app"))
        return say(reasons::notABundle);

    if (runningCopy.getFullPathName().contains("/AppTranslocation/"))
        return say(reasons::translocated);

    // Moving a folder to another parent rewrites its "..": the bundle itself must be writable.
    // access() rather than File::hasWriteAccess, which answers true for root on a read-only disk.
    const auto parent = runningCopy.getParentDirectory();
    if (!platform::canWriteTo(parent) || access(runningCopy.getFullPathName().toRawUTF8(), W_OK) != 0)
        return say(reasons::cannotReplaceItself, {parent.getFullPathName()});

    return {};
}
} // namespace lumaret::selfupdate
