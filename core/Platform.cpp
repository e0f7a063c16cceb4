/*
 * Answers where things are on this system: the data folder, the places components install to, the
 * running app, the server's address and the helper tools. Environment variables are read anew at
 * each call and win over the defaults. LUMARET_INSTALL_ROOT has to be honoured by destinationFor
 * and destinationRoots alike, or places would fall outside the listed roots. The tool folder is
 * the one setting kept in memory, set by setToolFolder and read by toolPath under toolFolderLock.
 */
#include "core/Platform.h"

#include "core/Formats.h"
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

/** A kind's folder on the Mac, "~/" read as the home folder; the empty file for none. */
File folderOf(const formats::Kind& kind)
{
    const String folder(kind.folder);
    // Both characters go, so "~/Library/Audio" becomes "Library/Audio" below the home folder; with
    // its slash left on, getChildFile would take it for an absolute path.
    if (folder.startsWith("~/"))
        return File::getSpecialLocation(File::userHomeDirectory).getChildFile(folder.substring(2));
    return folder.isNotEmpty() ? File(folder) : File();
}

File userApplications()
{
    return File::getSpecialLocation(File::userHomeDirectory).getChildFile("Applications");
}

std::mutex toolFolderLock;
// Hands out a bare reference, so callers hold toolFolderLock for as long as they use it.
File& toolFolderOverride()
{
    static File folder;
    return folder;
}

} // namespace

String environment(const char* variable)
{
    // A variable that is unset and one set to nothing both read as empty, so neither counts as an
    // override.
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
    // On the Mac the framework's application data directory is ~/Library itself, hence the extra
    // level.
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
    // Under an override each type has its own subfolder: "X.app" of type "app" with root /tmp/r
    // goes to /tmp/r/app/X.app. Neither the type nor write access is checked on this path.
    const auto root = environment("LUMARET_INSTALL_ROOT");
    if (root.isNotEmpty())
    {
        const auto base = File(root).getChildFile(type);
        if (type == "app" && name() == "windows")
            return base.getChildFile(File(component.source).getFileNameWithoutExtension());
        return base.getChildFile(component.source);
    }

    const auto* kind = formats::find(type);
    // An unknown type and a kind without a folder both give the empty File.
    if (kind == nullptr || folderOf(*kind) == File())
        return {};
    // Apps go to the system's Applications folder, or to the user's when that can't be written.
    const auto folder = folderOf(*kind);
    if (type == "app" && !canWriteTo(folder))
        return userApplications().getChildFile(component.source);
    return folder.getChildFile(component.source);
}

juce::Array<File> destinationRoots()
{
    // Mirrors destinationFor: a new place there needs a root here. The user's Applications folder
    // is listed whether or not the system's can be written, as destinationFor decides that anew at
    // each call.
    const auto root = environment("LUMARET_INSTALL_ROOT");
    if (root.isNotEmpty())
        return {File(root)};
    juce::Array<File> roots;
    for (const auto& kind : formats::table())
        if (const auto folder = folderOf(kind); folder != File())
            roots.add(folder);
    roots.add(userApplications());
    return roots;
}

bool canWriteTo(const File& folder)
{
    // The folder may not exist yet, so the nearest existing one above it is tested: for /a/b/c
    // with only /a present, the probe goes into /a. The top folder is its own parent, which ends
    // the climb.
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

    // Comes before Info.plist and wins when it names a version. The text is searched, not parsed,
    // so a file that strict JSON reading refuses can still give one.
    const auto moduleInfo = bundle.getChildFile("Contents/Resources/moduleinfo.json");
    if (moduleInfo.existsAsFile())
    {
        const auto text = moduleInfo.loadFileAsString();
        const int at = text.indexOf("\"Version\"");
        // 9 is the length of "Version" with its quotes: from "Version": "1.2.0" the rest is :
        // "1.2.0", and the text between the next two quotes is 1.2.0.
        if (at >= 0)
            return text.substring(at + 9)
                .fromFirstOccurrenceOf("\"", false, false)
                .upToFirstOccurrenceOf("\"", false, false);
    }

    // A property list's dict holds each key followed by its value as siblings, so the version is
    // the element after the matching key; nested dicts are not searched.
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
    // A loop, as there may be several: "host//" becomes "host", and a path starting with a slash
    // can follow.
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
    // An empty File ends the override, since toolPath compares with File().
    std::lock_guard<std::mutex> guard(toolFolderLock);
    toolFolderOverride() = folder;
}

File runningCopy()
{
#if JUCE_MAC
    return File::getSpecialLocation(File::currentApplicationFile);
#else
    // Same layout as on macOS: <name>.app/Contents/MacOS/<executable>.
    const auto executable = File::getSpecialLocation(File::currentExecutableFile);
    const auto macOS = executable.getParentDirectory();
    const auto contents = macOS.getParentDirectory();
    const auto bundle = contents.getParentDirectory();
    // All three names must fit, as in X.app/Contents/MacOS/X, which gives X.app; a bare executable
    // stands for itself.
    if (macOS.getFileName() == "MacOS" && contents.getFileName() == "Contents" &&
        bundle.getFileName().endsWithIgnoreCase(".app"))
        return bundle;
    return executable;
#endif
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
    // For /usr/bin/ditto this is "ditto", looked up in the folder from setToolFolder or else as
    // Contents/Helpers/ditto. Whether the file exists is not checked.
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
