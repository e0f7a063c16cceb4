/*
 * Answers questions about component kinds from one fixed table. find is the lookup behind isKind
 * and displayName, and kinds copies the keys out once. kindOf works the other way, from where an
 * item lies to its kind, by comparing it with each kind's install folders.
 */
#include "core/Formats.h"

#include "core/Platform.h"

namespace lumaret::formats
{
const std::vector<Kind>& table()
{
    static const std::vector<Kind> rows{
        {"vst3", "VST3", "VST3 plugin", ".vst3", "~/Library/Audio/Plug-Ins/VST3"},
        {"au", "Audio Unit", "Audio Unit", ".component", "~/Library/Audio/Plug-Ins/Components"},
        {"clap", "CLAP", "CLAP plugin", ".clap", "~/Library/Audio/Plug-Ins/CLAP"},
        {"aax", "AAX", "AAX plugin", ".aaxplugin", "/Library/Application Support/Avid/Audio/Plug-Ins"},
        {"vst2", "VST2", "VST2 plugin", ".vst", ""},
        {"app", "Standalone app", "standalone app", ".app", "/Applications"},
    };
    return rows;
}

const Kind* find(const String& type)
{
    for (const auto& kind : table())
        if (type == kind.key)
            return &kind;
    // The pointer find returns stays valid for the whole run, because the table is built once and
    // never changes.
    return nullptr;
}

const StringArray& kinds()
{
    static const StringArray all = []
    {
        StringArray keys;
        for (const auto& kind : table())
            keys.add(kind.key);
        return keys;
    }();
    return all;
}

bool isKind(const String& type)
{
    return find(type) != nullptr;
}

String displayName(const String& kind)
{
    const auto* row = find(kind);
    return row != nullptr ? String(row->displayName) : kind.toUpperCase();
}

String kindOf(const File& installedItem)
{
    // With an install root set, apps too are looked up through destinationFor instead of in the
    // two Applications folders.
    const bool underRoot = platform::environment("LUMARET_INSTALL_ROOT").isNotEmpty();
    for (const auto& kind : table())
    {
        const String key(kind.key);
        juce::Array<File> folders;
        // Which Applications folder an app went to depended on a write test at the time; asking
        // destinationFor would test again (a probe file per call) and name only one of them.
        if (key == "app" && !underRoot)
            folders.addArray(
                {File(kind.folder),
                 File::getSpecialLocation(File::userHomeDirectory).getChildFile("Applications")});
        else
        {
            // A made-up item of this type: only the folder that would receive it matters, so its
            // name is dropped again by taking the parent.
            Component probe;
            probe.type = key;
            probe.source = "item";
            if (const auto destination = platform::destinationFor(probe); destination != File())
                folders.add(destination.getParentDirectory());
        }
        // An item counts at any depth below a folder, and the first matching row of the table
        // wins.
        for (const auto& folder : folders)
            if (installedItem.isAChildOf(folder))
                return key;
    }
    return {};
}
} // namespace lumaret::formats
