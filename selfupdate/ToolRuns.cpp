/*
 * Asks outside tools about a bundle. A failed or timed-out PlistBuddy run reads as an empty value,
 * which then matches neither the identifier nor the version update() expects.
 */
#include "selfupdate/SelfUpdateInternal.h"

#include "core/CodeSignature.h"
#include "core/RunTool.h"

namespace lumaret::selfupdate
{
String plistValue(const File& bundle, const String& key)
{
    const auto run = runTool({"/usr/libexec/PlistBuddy", "-c", "Print :" + key,
                              bundle.getChildFile("Contents/Info.plist").getFullPathName()},
                             10000);
    return run.result.wasOk() ? run.output : String();
}

String teamOf(const File& bundle)
{
    return signature::teamOf(bundle);
}
} // namespace lumaret::selfupdate
