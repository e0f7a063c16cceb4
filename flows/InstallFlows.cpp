#include "flows/Flows.h"

#include "core/Formats.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "installer/InstallationCheck.h"
#include "installer/KeptVersion.h"
#include "flows/InstallTrace.h"
#include "flows/Reasons.h"
#include "installer/Staging.h"
#include "installer/Uninstall.h"

namespace lumaret::flows
{
namespace
{
// What the earlier install of the product put in place of kinds no longer chosen: the new install
// does not put them in again, and they would otherwise stay behind, old and in no receipt.
StringArray unchosenPaths(const Store::Receipt& previous, const Settings& settings)
{
    StringArray paths;
    for (const auto& path : previous.paths)
    {
        const auto kind = formats::kindOf(File(path));
        if (kind.isNotEmpty() && !settings.isChosen(kind))
            paths.add(path);
    }
    return paths;
}

// A download answer as the protocol has it: the release with its address, of the right types.
bool isDownloadAnswer(const var& answer)
{
    return Release::isWellFormed(answer) && (answer["url"].isVoid() || answer["url"].isString());
}

// The delta the answer offers, when it is one to use: from the installed version, which passed its
// installation check. Anything else installs the full package, and the log says why.
std::optional<DeltaOffer> deltaToUse(const String& id, const var& offered, const Store::Receipt& previous,
                                     const Release& release, bool installedIsIntact)
{
    String why;
    auto delta = DeltaOffer::fromVar(offered, &why);
    if (!delta)
    {
        if (why.isNotEmpty())
            log::warning("Install " + id + ": the full package, because " + why);
        return std::nullopt;
    }
    if (delta->from != previous.version || previous.version == release.version)
        why = "the delta offered starts from " + delta->from + ", not the installed " + previous.version;
    else if (!installedIsIntact)
        why = "the installed copy failed its installation check";
    if (why.isEmpty())
        return delta;
    log::info("Install " + id + ": the full package, because " + why);
    return std::nullopt;
}

String kindNames(const StringArray& paths)
{
    StringArray names;
    for (const auto& path : paths)
        names.addIfNotAlreadyThere(formats::displayName(formats::kindOf(File(path))));
    return names.joinIntoString(", ");
}
} // namespace

Result install(Session& session, const String& id, const InstallProgress& progress, const CancelToken& cancel)
{
    const auto stop = CancelToken::anyOf({cancel, session.stopAll});
    InstallTrace trace(id, progress, stop);
    const auto traced = trace.progress();
    const auto failed = [&trace](const String& message, const String& cause = {})
    {
        const auto result = Result::fail(message);
        trace.finished(result, cause);
        return result;
    };

    traced(InstallStage::preparing, {});

    Settings settings(File{});
    Store::Receipt previous;
    {
        const juce::ScopedLock held(session.lock);
        settings = session.settings;
        if (const auto found = session.store.installed.find(id); found != session.store.installed.end())
            previous = found->second;
    }

    // Saying what is installed lets the server offer a delta from it; one that ignores it answers
    // as ever.
    auto request =
        json::object({{"platform", platform::name()}, {"arch", platform::arch()}, {"product", id}});
    if (previous.version.isNotEmpty())
        request.getDynamicObject()->setProperty("installed", previous.version);
    const auto response = session.api.post("/v1/download", request, stop);
    if (response.unreadable || (response.succeeded() && !isDownloadAnswer(response.json)))
        return failed(Api::unreadableAnswer(), "the server's answer couldn't be read (status " +
                                                   String(response.status) + ", " +
                                                   log::bytes(response.bodyBytes) + ")");
    if (!response.succeeded())
        return failed(response.message, response.status == 0
                                            ? String("no answer from the server")
                                            : "the server answered with " + log::answer(response.status));

    auto release = Release::fromVar(response.json);
    const auto url = response.json["url"].toString();

    // An update keeps the version it replaces; installing the same version again (a repair)
    // leaves the kept one alone rather than keeping a copy that may be damaged.
    auto keepVersion = previous.version != release.version ? previous.version : String();
    // The kept version is the way back: a copy that fails the installation check must not take
    // its place (an earlier kept version, if any, stays as it was).
    if (keepVersion.isNotEmpty() && !InstallationCheck::of(previous, stop).intact())
    {
        // The signature tool may take long over a large bundle: a stop meanwhile ends the install.
        if (stop.isCancelled())
            return failed(say(reasons::cancelled));
        log::warning("Install " + id + ": the installed " + previous.version +
                     " failed its installation check, so it is not kept");
        keepVersion = {};
    }
    const auto delta = deltaToUse(id, response.json["delta"], previous, release, keepVersion.isNotEmpty());
    // Only the chosen kinds come in; a release of nothing but unchosen ones has nothing for here.
    if (offersOnlyUnchosenKinds(release, settings))
    {
        trace.setRelease(release);
        StringArray offered;
        for (const auto& component : release.components)
            offered.addIfNotAlreadyThere(formats::displayName(component.type));
        trace.refused("it offers only " + offered.joinIntoString(", ") +
                      ", and none of these kinds is chosen");
        return Result::fail(noChosenFormatsMessage());
    }
    // A product on disk without a receipt (put there before this manager): what is found where
    // the release puts it stands for what was installed, so unchosen kinds don't stay behind.
    auto earlier = previous;
    if (earlier.version.isEmpty())
        for (const auto& component : release.components)
            if (const auto place = platform::destinationFor(component); place != File() && place.exists())
                earlier.paths.addIfNotAlreadyThere(place.getFullPathName());
    StringArray leftOut;
    for (const auto& component : release.components)
        if (!settings.isChosen(component.type))
            leftOut.add(component.type);
    if (!leftOut.isEmpty())
        log::info("Install " + id + ": leaving out " + leftOut.joinIntoString(", ") + ", not chosen");
    release.components = componentsToInstall(release, settings);
    trace.setRelease(release);

    // The plan records the receipt: the new version, and the unchosen kinds as long as they stay.
    const auto unchosen = unchosenPaths(earlier, settings);
    const auto outcome = Installer::install(session.api, url, release, traced, id, keepVersion, stop,
                                            {session.store.file, unchosen}, delta);
    if (outcome.result.failed())
        return failed(outcome.result.getErrorMessage());

    Store::Receipt receipt{outcome.version, outcome.paths, outcome.shortcuts};
    StringArray leftovers;
    for (const auto& path : unchosen)
        if (!outcome.paths.contains(path))
            leftovers.add(path);
    // Removed as a plan of their own once the new version is in: a failure there must not undo
    // the update, and what it could not remove stays in the receipt for the next try.
    auto removed = Result::ok();
    bool recorded = outcome.recorded;
    if (!leftovers.isEmpty())
    {
        log::info("Install " + id + ": removing " + kindNames(leftovers) +
                  ", no longer chosen: " + leftovers.joinIntoString(", "));
        removed = Installer::uninstall(Store::Receipt{{}, leftovers, {}}, {session.store.file, id, receipt},
                                       &recorded);
        if (removed.failed())
        {
            receipt.paths.addArray(leftovers);
            recorded = outcome.recorded;
        }
    }
    {
        const juce::ScopedLock held(session.lock);
        session.store.set(id, receipt);
    }
    if (!recorded)
        return failed(say(reasons::installedNotRecorded));
    if (removed.failed())
        return failed(say(reasons::installedLeftovers, {kindNames(leftovers), removed.getErrorMessage()}));
    trace.finished(Result::ok());
    return Result::ok();
}

Result uninstall(Session& session, const String& id)
{
    Store::Receipt receipt;
    {
        const juce::ScopedLock held(session.lock);
        const auto found = session.store.installed.find(id);
        if (found == session.store.installed.end())
        {
            log::warning("Uninstall " + id + " refused: no receipt");
            return Result::fail(say(reasons::uninstallUnrecorded));
        }
        receipt = found->second;
    }

    log::info("Uninstall " + id + " " + receipt.version + ": " + String(receipt.paths.size()) + " items");
    bool recorded = false;
    const auto removed = Installer::uninstall(receipt, {session.store.file, id, std::nullopt}, &recorded);
    if (removed.failed())
    {
        log::error("Uninstall " + id + " failed: " + removed.getErrorMessage());
        return removed;
    }
    {
        const juce::ScopedLock held(session.lock);
        session.store.set(id, std::nullopt);
    }
    // Not the user's problem: the files are gone, and the plan's journal forgets the receipt later.
    if (!recorded)
        log::warning("Uninstall " + id + ": removed, but the state file could not be saved");
    log::info("Uninstall " + id + ": done");
    // The version an update replaced goes with the product.
    if (const auto keptGone = kept::remove(id); keptGone.failed())
        return Result::fail(say(reasons::removedKeptStays, {kept::folderFor(id).getFullPathName()}));
    return Result::ok();
}
} // namespace lumaret::flows
