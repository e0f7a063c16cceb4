#include "installer/Installer.h"

#include "core/Platform.h"

#include <sys/stat.h>

namespace lumaret
{
File Installer::createWorkFolder()
{
    const auto folder = platform::dataDirectory().getChildFile("work").getChildFile(juce::Uuid().toString());
    if (!folder.createDirectory().wasOk())
        return {};
    // Private: the downloads and the backups of the user's plug-ins are nobody else's business.
    ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}
} // namespace lumaret
