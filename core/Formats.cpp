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
    for (const auto& kind : kinds())
    {
        Component probe;
        probe.type = kind;
        probe.source = "item";
        juce::Array<File> folders;
        if (const auto destination = platform::destinationFor(probe); destination != File())
            folders.add(destination.getParentDirectory());
        // Which Applications folder an app went to depended on the write test at the time.
        if (kind == "app" && platform::environment("LUMARET_INSTALL_ROOT").isEmpty())
            folders.addArray(
                {File("/Applications"),
                 File::getSpecialLocation(File::userHomeDirectory).getChildFile("Applications")});
        for (const auto& folder : folders)
            if (installedItem.isAChildOf(folder))
                return kind;
    }
    return {};
}
} // namespace lumaret::formats
