#include "ui/ProductText.h"

#include "core/Log.h"
#include "core/Platform.h"

namespace lumaret::text
{
namespace
{
// The phrase of each component type, in the order a sentence lists them.
const std::pair<const char*, const char*> phrases[] = {{"vst3", "VST3 plugin"}, {"au", "Audio Unit"},
                                                       {"clap", "CLAP plugin"}, {"aax", "AAX plugin"},
                                                       {"vst2", "VST2 plugin"}, {"app", "standalone app"}};

String capitalised(const String& s)
{
    return s.substring(0, 1).toUpperCase() + s.substring(1);
}

// A running uninstall's word, as jobText writes it and jobNamed reads it.
const char* const uninstalling = "Uninstalling";

bool newer(const String& latest, const String& installed)
{
    return latest.isNotEmpty() && compareVersions(latest, installed) == 1;
}
} // namespace

const String ellipsis = String::charToString(0x2026);

String percent(double fraction)
{
    return String(juce::roundToInt(fraction * 100.0)) + "%";
}

String jobText(const Job& job)
{
    if (job.kind == Job::Kind::uninstall)
        return uninstalling + ellipsis;
    if (job.kind == Job::Kind::rollBack)
        return "Rolling back" + ellipsis;
    if (job.kind == Job::Kind::rollForward)
        return "Rolling forward" + ellipsis;
    if (job.kind == Job::Kind::check)
        return "Checking installation" + ellipsis;
    if (job.kind == Job::Kind::removeKept)
        return "Removing the kept version" + ellipsis;
    if (job.stage == InstallStage::downloading && job.fraction >= 0.0)
        return installStageName(job.stage) + " " + percent(job.fraction);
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
    if (job != nullptr && job->running)
        return {jobText(*job)};
    if (job != nullptr && job->error.isNotEmpty())
        return {job->error, true};
    if (job != nullptr && job->note.isNotEmpty())
        return {job->note};

    const auto& installed = product.installedVersion;
    const auto& latest = product.latest.version;
    if (settings != nullptr && offersOnlyUnchosenKinds(product.latest, *settings) &&
        (installed.isEmpty() || newer(latest, installed)))
        return {(installed.isEmpty() ? String() : "Version " + installed + " installed. ") +
                noChosenFormatsMessage()};
    if (installed.isNotEmpty())
    {
        if (newer(latest, installed))
            return {"Version " + installed + " installed. Version " + latest + " is ready."};
        if (installed == "0.0.0")
            return {"Installed."};
        return {"Version " + installed + " installed and up to date."};
    }
    if (latest.isNotEmpty())
        return {"Version " + latest + " is ready to install."};
    if (online)
        return {"Not available for this computer yet."};
    return {"Connect to the internet to install."};
}

String setupStatus(const ProductInfo* product, bool online)
{
    if (product == nullptr)
        return "Loading" + ellipsis;
    const auto& latest = product->latest.version;
    const auto& installed = product->installedVersion;
    if (installed.isNotEmpty() && newer(latest, installed))
        return "Version " + installed + " is installed. Version " + latest + " is ready.";
    if (latest.isNotEmpty())
        return "Version " + latest + ".";
    if (online)
        return product->name + " isn't available for this computer yet.";
    return "Connect to the internet to install.";
}

String componentsSentence(const Release& release, const Settings* settings)
{
    StringArray parts;
    const auto components =
        settings != nullptr ? componentsToInstall(release, *settings) : release.components;
    for (auto& component : components)
        for (auto& [type, phrase] : phrases)
            if (component.type == type)
                parts.addIfNotAlreadyThere(phrase);

    if (parts.isEmpty())
        return {};
    auto sentence = parts[parts.size() - 1];
    if (parts.size() > 1)
    {
        parts.remove(parts.size() - 1);
        sentence = parts.joinIntoString(", ") + " and " + sentence;
    }
    return capitalised(sentence) + ".";
}

String componentLabel(const String& type)
{
    for (auto& [known, phrase] : phrases)
        if (type == known)
            return capitalised(phrase);
    return capitalised(phrases[std::size(phrases) - 1].second);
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

String keptVersionEntry(const String& version, bool newer)
{
    return (newer ? "Roll forward to " : "Roll back to ") + version;
}

String removeKeptEntry(const String& version, int64 bytes)
{
    return "Remove version " + version + " (" + log::bytes(bytes) + ")" + ellipsis;
}

String whatsNewEntry(const String& version)
{
    return "What's new in " + version;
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

String revealText()
{
    return platform::name() == "mac" ? "Show in Finder" : "Show in File Explorer";
}
} // namespace lumaret::text
