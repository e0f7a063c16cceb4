#include "flows/Flows.h"

#include "core/Json.h"
#include "core/Platform.h"
#include "installer/KeptVersion.h"
#include "installer/Staging.h"
#include "installer/Uninstall.h"

namespace lumaret::flows
{
Result install(Session& session, const String& id, const InstallProgress& progress, const CancelToken& cancel)
{
    // The answer to this first report is deliberately ignored: a stop meanwhile comes by the token.
    if (progress)
        progress(InstallStage::preparing, -1.0);

    const auto stop = CancelToken::anyOf({cancel, session.stopAll});
    const auto request =
        json::object({{"platform", platform::name()}, {"arch", platform::arch()}, {"product", id}});
    const auto response = session.api.post("/v1/download", request, stop);
    if (response.status < 200 || response.status > 299)
        return Result::fail(response.message);

    const auto release = Release::fromVar(response.json);
    const auto url = response.json["url"].toString();

    // An update keeps the version it replaces; installing the same version again (a repair)
    // leaves the kept one alone rather than keeping a copy that may be damaged.
    String replaced;
    {
        const juce::ScopedLock held(session.lock);
        if (const auto found = session.store.installed.find(id); found != session.store.installed.end())
            replaced = found->second.version;
    }
    const auto keepVersion = replaced != release.version ? replaced : String();

    const auto outcome = Installer::install(session.api, url, release, progress, id, keepVersion, stop);
    if (outcome.result.failed())
        return outcome.result;

    bool saved = false;
    {
        const juce::ScopedLock held(session.lock);
        session.store.installed[id] = Store::Receipt{outcome.version, outcome.paths, outcome.shortcuts};
        saved = session.store.save();
    }
    if (!saved)
        return Result::fail("Installed, but couldn't record it on this computer.");
    return Result::ok();
}

Result uninstall(Session& session, const String& id)
{
    Store::Receipt receipt;
    {
        const juce::ScopedLock held(session.lock);
        const auto found = session.store.installed.find(id);
        if (found == session.store.installed.end())
            return Result::fail("This product wasn't installed by Lumaret, so it can't be removed here.");
        receipt = found->second;
    }

    const auto removed = Installer::uninstall(receipt);
    if (removed.failed())
        return removed;
    {
        const juce::ScopedLock held(session.lock);
        session.store.installed.erase(id);
        session.store.save(); // a failed save here is not the user's problem: the files are gone
    }
    // The version an update replaced goes with the product.
    if (const auto keptGone = kept::remove(id); keptGone.failed())
        return Result::fail("Removed, but " + keptGone.getErrorMessage().substring(0, 1).toLowerCase() +
                            keptGone.getErrorMessage().substring(1));
    return Result::ok();
}
} // namespace lumaret::flows
