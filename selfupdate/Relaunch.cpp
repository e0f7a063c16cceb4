/*
 * Reopens the application after an update by leaving a background shell behind that outlives this
 * process and waits for it to end.
 */
#include "selfupdate/SelfUpdateInternal.h"

#include "core/Log.h"
#include "core/Platform.h"

#include <cstdlib>
#include <unistd.h>

namespace lumaret::selfupdate
{
namespace
{
String singleQuoted(const String& text)
{
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    return "'" + text.replace("'", "'\\''") + "'";
}
} // namespace

String relaunchCommand(const File& runningCopy, int processId)
{
    // On macOS this is /usr/bin/open itself; elsewhere the stand-in, whose path is the bundle's.
    const String macOpen = "/usr/bin/open";
    const auto opener = platform::toolPath(macOpen);
    const auto openWord = opener == macOpen ? opener : singleQuoted(opener);

    // kill -0 sends no signal and only tests whether the process exists. The final & lets
    // std::system return without waiting for the loop.
    return "( while kill -0 " + String(processId) + " 2>/dev/null; do sleep 0.2; done; " + openWord + " " +
           singleQuoted(runningCopy.getFullPathName()) + " ) >/dev/null 2>&1 &";
}

void relaunchAfterExit()
{
    relaunchAfterExit(currentApp(), (int)getpid());
}

void relaunchAfterExit(const File& runningCopy, int processId)
{
    if (platform::environment("LUMARET_NO_RELAUNCH").isNotEmpty())
    {
        log::info("Self-update: not reopening (LUMARET_NO_RELAUNCH is set)");
        return;
    }
    log::info("Self-update: reopening " + runningCopy.getFullPathName() + " once this process ends");
    [[maybe_unused]] const int ignored = std::system(relaunchCommand(runningCopy, processId).toRawUTF8());
}
} // namespace lumaret::selfupdate
