#include "ui/ProductText.h"

#include "core/Formats.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "flows/FormatFlows.h"

namespace lumaret::text
{
namespace
{
String capitalised(const String& s)
{
    return s.substring(0, 1).toUpperCase() + s.substring(1);
}

// Between the parts of a download's progress: "43% · 2.1 MB/s".
const String separator = String::fromUTF8(" \xc2\xb7 ");

// A running uninstall's word, as jobText writes it and jobNamed reads it.
const char* const uninstalling = "Uninstalling";
} // namespace

const String ellipsis = String::charToString(0x2026);

String percent(double fraction)
{
    return String(juce::roundToInt(fraction * 100.0)) + "%";
}

String speed(double bytesPerSecond)
{
    if (bytesPerSecond >= 1.0e6)
        return String(bytesPerSecond / 1.0e6, bytesPerSecond < 1.0e7 ? 1 : 0) + " MB/s";
    return String(juce::jmax(1, juce::roundToInt(bytesPerSecond / 1.0e3))) + " KB/s";
}

String timeLeft(double seconds)
{
    if (seconds < 60.0)
        return "about " + String(juce::jmax(1, juce::roundToInt(seconds))) + " s left";
    if (seconds < 3600.0)
        return "about " + String(juce::roundToInt(seconds / 60.0)) + " min left";
    return "about " + String(juce::roundToInt(seconds / 3600.0)) + " h left";
}

String downloadDetail(const Job& job)
{
    if (job.fraction < 0.0)
        return {};
    auto detail = percent(job.fraction);
    // A stall shows at once, rather than a speed and time left that no longer hold.
    if (job.waiting)
        return detail + separator + "waiting for the server" + ellipsis;
    if (job.bytesPerSecond > 0.0)
    {
        detail << separator << speed(job.bytesPerSecond);
        if (job.secondsLeft >= 0.0)
            detail << separator << timeLeft(job.secondsLeft);
    }
    return detail;
}

String jobText(const Job& job)
{
    if (job.kind == Job::Kind::uninstall)
        return uninstalling + ellipsis;
    if (job.state == Job::State::cancelling)
        return "Cancelling" + ellipsis;
    if (job.kind == Job::Kind::rollBack)
        return "Rolling back" + ellipsis;
    if (job.kind == Job::Kind::rollForward)
        return "Rolling forward" + ellipsis;
    if (job.kind == Job::Kind::check)
        return "Checking installation" + ellipsis;
    if (job.kind == Job::Kind::removeKept)
        return "Removing the kept version" + ellipsis;
    if (job.stage == InstallStage::downloading && job.fraction >= 0.0)
        return installStageName(job.stage) + " " + downloadDetail(job);
    return installStageName(job.stage) + ellipsis;
}

std::optional<Job> jobNamed(const String& word)
{
    if (word == uninstalling)
        return Job::uninstalling();
    if (const auto stage = installStageNamed(word))
        return Job::installing(*stage);
    return std::nullopt;
}

Status status(const ProductInfo& product, const Job* job, bool online, const Settings* settings)
{
    if (job != nullptr && job->running())
        return {jobText(*job)};
    if (job != nullptr && job->error.isNotEmpty())
        return {job->error, true};
    if (job != nullptr && job->note.isNotEmpty())
        return {job->note};

    const auto& installed = product.installedVersion;
    const auto& latest = product.latest.version;
    if (settings != nullptr && offersOnlyUnchosenKinds(product.latest, *settings) &&
        (installed.isEmpty() || product.hasUpdate()))
        return {(installed.isEmpty() ? String() : "Version " + installed + " installed. ") +
                noChosenFormatsMessage()};
    if (installed.isNotEmpty())
    {
        // Offline the release is only the last one seen: nothing is said about the newest.
        if (!online)
            return {installed == "0.0.0" ? String("Installed.") : "Version " + installed + " installed."};
        if (product.hasUpdate())
            return {"Version " + installed + " installed. Version " + latest + " is ready."};
        if (installed == "0.0.0")
            return {"Installed."};
        return {"Version " + installed + " installed and up to date."};
    }
    // Offline may be no internet here or the server down: worded for both.
    if (!online)
        return {"Lumaret's server can't be reached right now."};
    if (latest.isNotEmpty())
        return {"Version " + latest + " is ready to install."};
    return {"Not available for this computer yet."};
}

String setupStatus(const ProductInfo* product, bool online)
{
    if (product == nullptr)
        return "Loading" + ellipsis;
    const auto& latest = product->latest.version;
    const auto& installed = product->installedVersion;
    // Offline the release is only the last one seen: nothing is said about the newest.
    if (!online && installed.isNotEmpty())
        return installed == "0.0.0" ? String("Installed.") : "Version " + installed + " is installed.";
    if (!online)
        return "Lumaret's server can't be reached right now.";
    if (product->hasUpdate())
        return "Version " + installed + " is installed. Version " + latest + " is ready.";
    if (latest.isNotEmpty())
        return "Version " + latest + ".";
    return product->name + " isn't available for this computer yet.";
}

namespace
{
// "VST3 plugin, Audio Unit and CLAP plugin." for these kinds; empty for none.
String phrases(const StringArray& kinds)
{
    StringArray parts;
    for (auto& type : kinds)
        if (const auto* kind = formats::find(type))
            parts.addIfNotAlreadyThere(kind->phrase);
    return parts.isEmpty() ? String() : capitalised(listed(parts)) + ".";
}

// "Audio Unit isn't chosen." / "Audio Unit and CLAP plugin aren't installed."
String kindsAre(const StringArray& kinds, const String& what)
{
    StringArray names;
    for (auto& kind : kinds)
        names.add(formats::find(kind)->phrase);
    return capitalised(listed(names)) + (kinds.size() == 1 ? " isn't " : " aren't ") + what + ".";
}
} // namespace

String componentsSentence(const Release& release, const Settings* settings)
{
    StringArray types;
    const auto components =
        settings != nullptr ? componentsToInstall(release, *settings) : release.components;
    for (auto& component : components)
        types.add(component.type);
    return phrases(types);
}

String componentsLine(const ProductInfo& product, const Settings* settings)
{
    if (product.installedVersion.isEmpty() || product.paths.isEmpty())
        return componentsSentence(product.latest, settings);
    StringArray here;
    for (auto& path : product.paths)
        here.add(formats::kindOf(File(path)));
    StringArray parts{phrases(here)};
    if (settings != nullptr)
    {
        const auto apart = flows::kindsApart(product, *settings);
        if (!apart.unchosen.isEmpty())
            parts.add(kindsAre(apart.unchosen, "chosen"));
        if (!apart.missing.isEmpty())
            parts.add(kindsAre(apart.missing, "installed"));
    }
    parts.removeEmptyStrings();
    return parts.joinIntoString(" ");
}

String addKindEntry(const String& kind)
{
    return "Add " + formats::displayName(kind);
}

String removeKindEntry(const String& kind)
{
    return "Remove " + formats::displayName(kind) + ellipsis;
}

String componentLabel(const String& type)
{
    const auto* kind = formats::find(type);
    return capitalised((kind != nullptr ? kind : formats::find("app"))->phrase);
}

String jobEnded(const String& name, Job::Kind kind, bool update, const Result& result, bool cancelled)
{
    if (cancelled)
        return "Installing " + name + " was cancelled.";
    if (result.failed())
        return name + ": " + result.getErrorMessage();
    if (kind == Job::Kind::uninstall)
        return name + " uninstalled.";
    if (kind == Job::Kind::rollBack)
        return name + " rolled back.";
    if (kind == Job::Kind::rollForward)
        return name + " rolled forward.";
    if (kind == Job::Kind::check)
        return name + " checked.";
    if (kind == Job::Kind::removeKept)
        return name + ": kept version removed.";
    return name + (update ? " updated." : " installed.");
}

String noMatch(const String& typed)
{
    return "No product matches " + String::fromUTF8("\xe2\x80\x9c") + typed +
           String::fromUTF8("\xe2\x80\x9d") + ".";
}

String offlineNote(bool libraryRemembered, bool unreadable)
{
    const String why = unreadable ? "The server's answer couldn't be read." : "Offline.";
    return why + (libraryRemembered ? " Showing your library as last seen."
                                    : " Showing what's installed on this computer.");
}

String damagedFileNote(const Session::DamagedFile& file, const String& productName)
{
    using Kind = Session::DamagedFile::Kind;
    const auto what = file.kind == Kind::receipts   ? String("its list of installed products")
                      : file.kind == Kind::settings ? String("its settings")
                      : file.kind == Kind::library  ? String("the library it last received")
                                                    : "the record of the version " + productName + " keeps";
    return "Lumaret couldn't read " + what + ". It kept the file as " + file.copy.getFileName() + ".";
}

String readyTitle(const String& name)
{
    return name + " is ready.";
}

String readyHeading(bool ownWay, bool dawWay)
{
    if (ownWay && dawWay)
        return "Two ways to use it.";
    if (ownWay)
        return "Use it on its own.";
    if (dawWay)
        return "Use it in your DAW.";
    return {};
}

String keptVersionEntry(const String& version, bool newer)
{
    return (newer ? "Roll forward to " : "Roll back to ") + version;
}

String removeKeptEntry(const String& version, int64 bytes)
{
    return "Remove version " + version + " (" + log::bytes(bytes) + ")" + ellipsis;
}

String whatsNewEntry(const String& name, const String& version)
{
    return "What's new in " + name + " " + version;
}

String removeKeptQuestion(const String& name, const String& version)
{
    return "Remove version " + version + " of " + name + "?";
}

String removeKeptMessage(const String& name, const String& version, int64 bytes, bool newer)
{
    return "This frees " + log::bytes(bytes) + ". " + name + " can then no longer go " +
           (newer ? "forward" : "back") + " to version " + version + ".";
}

String repairQuestion(const String& name)
{
    return "Repair " + name + "?";
}

String repairMessage(const String& latest, const String& installed)
{
    return "Repair installs version " + latest + ", the version Lumaret can download. Version " + installed +
           " can't be downloaded again.";
}

String listed(const StringArray& names)
{
    if (names.size() < 2)
        return names.joinIntoString("");
    auto first = names;
    first.remove(first.size() - 1);
    return first.joinIntoString(", ") + " and " + names[names.size() - 1];
}

String formatQuestion(const String& kindName, int products, bool add)
{
    const auto count = String(products) + (products == 1 ? " product" : " products");
    return add ? "Add " + kindName + " to " + count + "?" : "Remove " + kindName + " from " + count + "?";
}

String formatMessage(const String& kindName, const StringArray& productNames, bool add)
{
    if (add)
        return "This installs the " + kindName + " of " + listed(productNames) + ".";
    return "This removes the " + kindName + " of " + listed(productNames) + ". Choose " + kindName +
           " again to add it back.";
}

String checkSentences(const InstallationCheck& check)
{
    return check.sentences().joinIntoString(" ");
}

String logPlace(const File& logFile)
{
    return "Lumaret's log is the file " + logFile.getFileName() + " in " +
           logFile.getParentDirectory().getFullPathName() + ".";
}

String revealText()
{
    return platform::name() == "mac" ? "Show in Finder" : "Show in File Explorer";
}

String menuText(menu::Action action, const String& name)
{
    switch (action)
    {
    case menu::Action::guidedSetup:
        return "Guided setup" + ellipsis;
    case menu::Action::open:
        return "Open " + name;
    case menu::Action::reveal:
        return revealText();
    case menu::Action::repair:
        return "Repair";
    case menu::Action::reinstall:
        return "Reinstall";
    case menu::Action::check:
        return "Check installation";
    case menu::Action::uninstall:
        return "Uninstall" + ellipsis;
    case menu::Action::formats:
        return "Plug-in formats" + ellipsis;
    case menu::Action::showLog:
        return "Show log";
    case menu::Action::about:
        return "About Lumaret";
    case menu::Action::whatsNew:
    case menu::Action::rollBack:
    case menu::Action::removeKept:
    case menu::Action::addKind:
    case menu::Action::removeKind:
        break;
    }
    // The entries that name a version or a kind have functions of their own.
    return {};
}

String checkingText()
{
    return "Checking your products" + ellipsis;
}

String backOnline()
{
    return "Back online.";
}

String selfUpdateButton(const String& offeredVersion, bool updating, double progress)
{
    if (updating)
        return "Updating Lumaret" + ellipsis + (progress >= 0.0 ? " " + percent(progress) : String());
    if (offeredVersion.isNotEmpty())
        return "Update Lumaret to " + offeredVersion;
    return {};
}

String selfUpdateWaits()
{
    return "Lumaret updates itself once the installs under way are done.";
}

String uninstallQuestion(const String& name)
{
    return "Uninstall " + name + "?";
}

String uninstallMessage(const String& name)
{
    return "This removes " + name + " from this computer. You can install it again at any time.";
}

String aboutTitle()
{
    return "About Lumaret";
}

String aboutMessage(const String& version)
{
    return "Lumaret " + version + "\nInstalls, updates and removes your Lumaret plug-ins and apps.";
}

String formatsTitle()
{
    return "Plug-in formats";
}

String selfUpdateBlockedTitle()
{
    return "Update Lumaret";
}

String selfUpdateBlockedMessage(const String& reason)
{
    return reason + " Or download the new version and replace this one.";
}

String selfUpdateFailedTitle()
{
    return "Lumaret couldn't update itself";
}
} // namespace lumaret::text
