/*
 * Carries out the operations on a product's kept version and the check of its installed one,
 * joining the kept:: functions, which work on the disk, to the session's receipts. Receipts are
 * fetched as copies, so the session's lock is not held while files are moved or read. Refusals and
 * outcomes come back as values, and most are logged here under the product's id.
 */
#include "flows/KeptVersions.h"

#include "core/Catalogue.h"
#include "core/DamagedFile.h"
#include "core/Log.h"
#include "installer/KeptVersion.h"
#include "flows/Reasons.h"

namespace lumaret::flows
{
std::optional<KeptVersionInfo> keptVersion(Session& session, const String& id, bool measure)
{
    bool damaged = false;
    const auto kept = kept::find(id, &damaged);
    // Noted on every call that finds the damage; the session drops repeats for the same product.
    if (damaged)
        session.noteDamaged({Session::DamagedFile::Kind::keptRecord, id,
                             damaged::copyOf(kept::folderFor(id).getChildFile(kept::recordName))});
    if (!kept)
    {
        // Bundles under a record that can't be read are still the user's: shown, never dropped.
        const auto folder = kept::folderFor(id);
        // Nothing is reported only when the record is not damaged and the folder holds no files.
        // Files without a record, or a damaged record even without files, give an unreadable
        // entry.
        if (!damaged && !kept::holdsFiles(folder))
            return std::nullopt;
        KeptVersionInfo info;
        info.unreadable = true;
        info.bytesOnDisk = measure ? kept::bytesOnDisk(folder) : 0;
        return info;
    }
    KeptVersionInfo info;
    info.version = kept->version;
    info.bytesOnDisk = measure ? kept->bytesOnDisk() : 0;
    info.keptAt = kept->keptAt;
    // With 1.2.0 kept and 1.3.0 installed this is false; after a roll back 1.3.0 is kept beside
    // 1.2.0, and it turns true. Without a receipt it stays false.
    if (const auto receipt = session.receipt(id))
        info.newer = compareVersions(kept->version, receipt->version) > 0;
    return info;
}

Result rollBack(Session& session, const String& id)
{
    const auto receipt = session.receipt(id);
    if (!receipt)
    {
        log::warning("Roll back " + id + " refused: no receipt");
        return Result::fail(say(reasons::rollBackUnrecorded));
    }

    // Works from the copied receipt and takes no lock here, as this may last long. On failure the
    // session's receipt is left untouched.
    const auto outcome = kept::rollBack(id, *receipt, session.store.file, session.stopAll);
    if (outcome.result.failed())
        return outcome.result;
    {
        const juce::ScopedLock held(session.lock);
        // Done even when outcome.recorded is false: the bundles have already changed places, so
        // the receipt in the session must follow them.
        session.store.set(id, Store::Receipt{outcome.version, outcome.paths, outcome.shortcuts});
    }
    // The caller gets a failure although the roll back took place; its sentence tells the two
    // apart.
    if (!outcome.recorded)
    {
        log::error("Roll back " + id + ": " + outcome.version +
                   " in place, but the state file could not be saved");
        return Result::fail(say(reasons::rolledBackNotRecorded));
    }
    return Result::ok();
}

Result removeKeptVersion(Session&, const String& id)
{
    bool damaged = false;
    const auto kept = kept::find(id, &damaged);
    // Put together before the removal, since the version comes from the record that goes with it.
    const auto name = "Remove the kept version of " + id + " " +
                      (kept ? kept->version : String("(its record can't be read)"));
    const auto removed = kept::remove(id);
    if (removed.wasOk())
        log::info(name + ": done");
    else
        log::error(name + " failed: " + removed.getErrorMessage());
    return removed;
}

InstallationCheck checkInstallation(Session& session, const String& id)
{
    const auto receipt = session.receipt(id);
    if (!receipt)
    {
        log::warning("Check " + id + " refused: no receipt");
        InstallationCheck unrecorded;
        unrecorded.recorded = false;
        return unrecorded;
    }
    const auto check = InstallationCheck::of(*receipt, session.stopAll);
    const auto name = "Check " + id + " " + receipt->version + ": ";
    // Asked first: a check that was cut short has no verdict on the whole installation.
    if (check.stopped)
        log::info(name + "stopped before its end");
    else if (check.intact())
        log::info(name + check.sentences().joinIntoString(" "));
    else
        log::warning(name + "not intact: " + check.sentences().joinIntoString(" "));
    return check;
}
} // namespace lumaret::flows
