#include "flows/KeptVersions.h"

#include "core/Catalogue.h"
#include "installer/KeptVersion.h"

namespace lumaret::flows
{
namespace
{
std::optional<Store::Receipt> receiptOf(Session& session, const String& id)
{
    const juce::ScopedLock held(session.lock);
    const auto found = session.store.installed.find(id);
    if (found == session.store.installed.end())
        return std::nullopt;
    return found->second;
}
} // namespace

std::optional<KeptVersionInfo> keptVersion(Session& session, const String& id)
{
    const auto kept = kept::find(id);
    if (!kept)
        return std::nullopt;
    KeptVersionInfo info;
    info.version = kept->version;
    info.bytesOnDisk = kept->bytesOnDisk();
    info.keptAt = kept->keptAt;
    if (const auto receipt = receiptOf(session, id))
        info.newer = compareVersions(kept->version, receipt->version) > 0;
    return info;
}

Result rollBack(Session& session, const String& id)
{
    const auto receipt = receiptOf(session, id);
    if (!receipt)
        return Result::fail("This product wasn't installed by Lumaret, so it can't be rolled back here.");

    const auto outcome = kept::rollBack(id, *receipt, session.store.file);
    if (outcome.result.failed())
        return outcome.result;
    {
        const juce::ScopedLock held(session.lock);
        session.store.set(id, Store::Receipt{outcome.version, outcome.paths, outcome.shortcuts});
    }
    if (!outcome.recorded)
        return Result::fail("Rolled back, but couldn't record it on this computer.");
    return Result::ok();
}

Result removeKeptVersion(Session&, const String& id)
{
    return kept::remove(id);
}

InstallationCheck checkInstallation(Session& session, const String& id)
{
    const auto receipt = receiptOf(session, id);
    if (!receipt)
    {
        InstallationCheck unrecorded;
        unrecorded.recorded = false;
        return unrecorded;
    }
    return InstallationCheck::of(*receipt);
}
} // namespace lumaret::flows
