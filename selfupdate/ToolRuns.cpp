#include "selfupdate/SelfUpdateInternal.h"

#include "core/Processes.h"

namespace lumaret::selfupdate
{
String run(const StringArray& arguments, int& exitCode, int timeoutMs, const CancelToken& cancel)
{
    exitCode = -1;
    const auto program = arguments[0];
    const auto result = runProgram(arguments, timeoutMs, cancel);
    if (result.cancelled)
        return "Cancelled.";
    if (!result.started)
        return "Couldn't run " + program;
    if (result.timedOut)
        return program + " timed out";
    exitCode = result.exitCode;
    return result.output.trim();
}

String plistValue(const File& bundle, const String& key)
{
    int exitCode = -1;
    const auto output = run({"/usr/libexec/PlistBuddy", "-c", "Print :" + key,
                             bundle.getChildFile("Contents/Info.plist").getFullPathName()},
                            exitCode, 10000);
    return exitCode == 0 ? output : String();
}

String teamOf(const File& bundle)
{
    int exitCode = -1;
    const auto output =
        run({"/usr/bin/codesign", "-dv", "--verbose=2", bundle.getFullPathName()}, exitCode, 30000);

    for (const auto& line : StringArray::fromLines(output))
    {
        if (!line.startsWith("TeamIdentifier="))
            continue;
        const auto team = line.fromFirstOccurrenceOf("=", false, false).trim();
        return team == "not set" ? String() : team;
    }
    return {};
}
} // namespace lumaret::selfupdate
