#include "installer/Installer.h"

#include "core/Platform.h"

#include <sys/stat.h>

namespace lumaret
{
File Installer::createWorkFolder()
{
    const auto folder = platform::dataDirectory().getChildFile("work").getChildFile(juce::Uuid().toString());
    // Installs that start together race to create the folders above it, and the framework reports
    // the loser's "already exists" as a failure: try again while folders keep appearing.
    for (int attempt = 0; attempt < 8 && !folder.isDirectory(); ++attempt)
        folder.createDirectory();
    if (!folder.isDirectory())
        return {};
    // Private: the downloads and the backups of the user's plug-ins are nobody else's business.
    ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}
} // namespace lumaret
