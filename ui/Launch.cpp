/*
 * Turns an app's path or a web address into a detached process, passing either one as a single
 * element of the argument list.
 */
#include "ui/Launch.h"

#include "core/Platform.h"
#include "core/Processes.h"

namespace lumaret::launch
{
bool openApplication(const juce::File& app)
{
    if (app.isDirectory() && !app.getFileName().endsWithIgnoreCase(".app"))
    {
        // Only the folder's own files are searched, and finding none counts as not started.
        const auto programs = app.findChildFiles(juce::File::findFiles, false, "*.exe");
        return !programs.isEmpty() && startDetached({programs.getFirst().getFullPathName()});
    }
    return startDetached({platform::toolPath("/usr/bin/open"), app.getFullPathName()});
}

bool openAddress(const juce::String& address)
{
#if JUCE_MAC
    return startDetached({"/usr/bin/open", address});
#else
    return startDetached({"xdg-open", address});
#endif
}
} // namespace lumaret::launch
