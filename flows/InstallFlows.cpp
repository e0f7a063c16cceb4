#include "flows/Flows.h"

#include "core/Json.h"
#include "core/Platform.h"
#include "installer/Installer.h"

namespace lumaret::flows
{
Result install(Session& session, const String& id, const InstallProgress& progress)
{
    // The answer to this first report is deliberately ignored: there is nothing to stop yet.
    if (progress)
        progress(InstallStage::preparing, -1.0);

    const auto request =
        json::object({{"platform", platform::name()}, {"arch", platform::arch()}, {"product", id}});
    const auto response = session.api.post("/v1/download", request);
    if (response.status < 200 || response.status > 299)
        return Result::fail(response.message);

    const auto release = Release::fromVar(response.json);
    const auto url = response.json["url"].toString();

    const auto outcome = Installer::install(session.api, url, release, progress, id);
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
    if (removed.wasOk())
    {
        const juce::ScopedLock held(session.lock);
        session.store.installed.erase(id);
        session.store.save(); // a failed save here is not the user's problem: the files are gone
    }
    return removed;
}
} // namespace lumaret::flows
