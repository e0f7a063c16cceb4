/*
 * Takes the receipt's word only while everything it lists is on disk, and otherwise asks the disk
 * itself, component by component, stopping at the first one found.
 */
#include "installer/InstalledVersion.h"

#include "core/Platform.h"

namespace lumaret
{
String Installer::installedVersion(const Store::Receipt* receipt, const Release* release)
{
    if (receipt != nullptr && !receipt->paths.isEmpty())
    {
        bool allThere = true;
        // A single path that is relative or gone rules out the whole receipt: with two of three
        // bundles left, the answer comes from the disk.
        for (const auto& path : receipt->paths)
            allThere = allThere && File::isAbsolutePath(path) && File(path).exists();
        if (allThere)
            return receipt->version;
    }

    if (release != nullptr)
    {
        for (const auto& component : release->components)
        {
            const auto destination = platform::destinationFor(component);
            if (destination != File() && destination.exists())
            {
                const auto version = platform::versionOnDisk(destination);
                if (version.isNotEmpty())
                    return version;
                // An uninstall may have moved it away while its version was read: then it is gone.
                if (destination.exists())
                    return "0.0.0";
            }
        }
    }
    return {};
}
} // namespace lumaret
