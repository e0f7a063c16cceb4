#include "core/Platform.h"

#include "core/Processes.h"
#include "core/Xml.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace lumaret::platform
{
namespace
{
// A setting of the build: the maker's server.
constexpr const char* defaultApiUrl = "https://api.lumaret.audio";

File pluginFolder(const char* kind)
{
    return File::getSpecialLocation(File::userHomeDirectory)
        .getChildFile("Library/Audio/Plug-Ins")
        .getChildFile(kind);
}

const File avidFolder("/Library/Application Support/Avid/Audio/Plug-Ins");
const File systemApplications("/Applications");

File userApplications()
{
    return File::getSpecialLocation(File::userHomeDirectory).getChildFile("Applications");
}

std::mutex toolFolderLock;
File& toolFolderOverride()
{
    static File folder;
    return folder;
}
} // namespace

String environment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? String::fromUTF8(value) : String();
}

String name()
{
    return "mac";
}
String arch()
{
    return "arm64";
}

File dataDirectory()
{
    auto folder = File::getSpecialLocation(File::userApplicationDataDirectory)
                      .getChildFile("Application Support")
                      .getChildFile("Lumaret");
    const auto overridden = environment("LUMARET_DATA_DIR");
    if (overridden.isNotEmpty())
        folder = File(overridden);
    folder.createDirectory();
    return folder;
}

File destinationFor(const Component& component)
{
    const auto& type = component.type;
    const auto root = environment("LUMARET_INSTALL_ROOT");
    if (root.isNotEmpty())
    {
        const auto base = File(root).getChildFile(type);
        if (type == "app" && name() == "windows")
            return base.getChildFile(File(component.source).getFileNameWithoutExtension());
        return base.getChildFile(component.source);
    }

    if (type == "vst3")
        return pluginFolder("VST3").getChildFile(component.source);
    if (type == "au")
        return pluginFolder("Components").getChildFile(component.source);
    if (type == "clap")
        return pluginFolder("CLAP").getChildFile(component.source);
    if (type == "aax")
        return avidFolder.getChildFile(component.source);
    if (type == "app")
        return (canWriteTo(systemApplications) ? systemApplications : userApplications())
            .getChildFile(component.source);
    return {};
}

juce::Array<File> destinationRoots()
{
    const auto root = environment("LUMARET_INSTALL_ROOT");
    if (root.isNotEmpty())
        return {File(root)};
    return {pluginFolder("VST3"), pluginFolder("Components"), pluginFolder("CLAP"),
            avidFolder,           systemApplications,         userApplications()};
}

bool canWriteTo(const File& folder)
{
    auto directory = folder;
    while (!directory.isDirectory() && directory.getParentDirectory() != directory)
        directory = directory.getParentDirectory();

    // A name of its own: checks running at the same time (a refresh, an install) must not delete
    // each other's probe, which made the framework fail to open it and the folder look read-only.
    const auto probe = directory.getChildFile(".lumaret-write-test-" + juce::Uuid().toString());
    const bool created = probe.create().wasOk();
    probe.deleteFile();
    return created;
}

File shortcutFolder()
{
    return {};
}

String versionOnDisk(const File& bundle)
{
    if (!bundle.exists())
        return {};

    const auto moduleInfo = bundle.getChildFile("Contents/Resources/moduleinfo.json");
    if (moduleInfo.existsAsFile())
    {
        const auto text = moduleInfo.loadFileAsString();
        const int at = text.indexOf("\"Version\"");
        if (at >= 0)
            return text.substring(at + 9)
                .fromFirstOccurrenceOf("\"", false, false)
                .upToFirstOccurrenceOf("\"", false, false);
    }

    if (auto root = xml::parse(bundle.getChildFile("Contents/Info.plist")))
        if (auto* dict = root->getChildByName("dict"))
            for (auto* element = dict->getFirstChildElement(); element != nullptr;
                 element = element->getNextElement())
                if (element->hasTagName("key") && element->getAllSubText() == "CFBundleShortVersionString")
                {
                    auto* value = element->getNextElement();
                    return value != nullptr ? value->getAllSubText().trim() : String();
                }
    return {};
}

String apiBaseUrl()
{
    auto url = environment("LUMARET_API_URL");
    if (url.isEmpty())
        url = defaultApiUrl;
    while (url.endsWithChar('/'))
        url = url.dropLastCharacters(1);
    return url;
}

bool revealInFileBrowser(const File& file)
{
#if JUCE_MAC
    file.revealToUser();
    return true;
#else
    // The framework would go through a shell; hand the folder to xdg-open as one argument.
    return startDetached(
        {"xdg-open", (file.isDirectory() ? file : file.getParentDirectory()).getFullPathName()});
#endif
}

void setToolFolder(const File& folder)
{
    std::lock_guard<std::mutex> guard(toolFolderLock);
    toolFolderOverride() = folder;
}

String toolPath(const String& macPath)
{
#if JUCE_MAC
    return macPath;
#else
    static const StringArray macTools{"/usr/bin/ditto", "/usr/bin/codesign", "/usr/libexec/PlistBuddy",
                                      "/usr/bin/open"};
    if (!macTools.contains(macPath))
        return macPath;
    const auto toolName = macPath.fromLastOccurrenceOf("/", false, false);
    {
        std::lock_guard<std::mutex> guard(toolFolderLock);
        if (toolFolderOverride() != File())
            return toolFolderOverride().getChildFile(toolName).getFullPathName();
    }
    // The running executable is Lumaret.app/Contents/MacOS/Lumaret; the stand-ins live beside.
    return File::getSpecialLocation(File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile("Helpers")
        .getChildFile(toolName)
        .getFullPathName();
#endif
}
} // namespace lumaret::platform
