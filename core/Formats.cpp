#include "core/Formats.h"

#include "core/Platform.h"

namespace lumaret::formats
{
const StringArray& kinds()
{
    static const StringArray all{"vst3", "au", "clap", "aax", "vst2", "app"};
    return all;
}

bool isKind(const String& type)
{
    return kinds().contains(type);
}

String displayName(const String& kind)
{
    static const std::map<String, String> names{{"vst3", "VST3"}, {"au", "Audio Unit"},
                                                {"clap", "CLAP"}, {"aax", "AAX"},
                                                {"vst2", "VST2"}, {"app", "Standalone app"}};
    const auto found = names.find(kind);
    return found != names.end() ? found->second : kind.toUpperCase();
}

String kindOf(const File& installedItem)
{
    const bool underRoot = platform::environment("LUMARET_INSTALL_ROOT").isNotEmpty();
    for (const auto& kind : kinds())
    {
        juce::Array<File> folders;
        // Which Applications folder an app went to depended on a write test at the time; asking
        // destinationFor would test again (a probe file per call) and name only one of them.
        if (kind == "app" && !underRoot)
            folders.addArray(
                {File("/Applications"),
                 File::getSpecialLocation(File::userHomeDirectory).getChildFile("Applications")});
        else
        {
            Component probe;
            probe.type = kind;
            probe.source = "item";
            if (const auto destination = platform::destinationFor(probe); destination != File())
                folders.add(destination.getParentDirectory());
        }
        for (const auto& folder : folders)
            if (installedItem.isAChildOf(folder))
                return kind;
    }
    return {};
}
} // namespace lumaret::formats
