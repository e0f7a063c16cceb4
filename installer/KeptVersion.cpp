/*
 * Keeps the version an update displaced, one per product, and puts it back on request. A finished
 * plan's backups become the kept folder through adopt, which writes their record first and then
 * renames them into place; read later turns that record back into a KeptVersion. rollBack goes
 * through find, verify, rollBackPlan and ensureSpace before Installer::runPlan moves anything, and
 * its plan names the same kept folder for what it displaces, so that a second roll-back can undo
 * the first. Folders are dropped by a rename into a work folder, so that a break doesn't leave
 * half a version under the kept name.
 */
#include "installer/KeptVersion.h"

#include "core/Catalogue.h"
#include "core/CodeSignature.h"
#include "core/DamagedFile.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "installer/Reasons.h"
#include "installer/DiskSpace.h"
#include "installer/FileOps.h"
#include "installer/PlanApplication.h"
#include "installer/WorkFolder.h"

#include <ftw.h>
#include <map>
#include <sys/stat.h>

namespace lumaret::kept
{
namespace
{
constexpr const char* discardedName = "discarded";
const char* const cancelledMessage = reasons::cancelled.english;

bool isPlainName(const String& name)
{
    // The name is joined to a folder, so it must stay one step below it: "1-Aurora.vst3" passes,
    // "../x" and ".x" don't.
    return name.isNotEmpty() && name != "." && name != ".." && !name.startsWithChar('.') &&
           !name.containsAnyOf("/\\") && File::createLegalFileName(name) == name;
}

// nftw hands its callback no context of the caller's, so the sum travels through this variable;
// one per thread keeps walks on different threads apart.
thread_local int64 walkedBytes = 0;

int addBlocks(const char*, const struct stat* info, int, struct FTW*)
{
    // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 of them add
    // 4096 bytes.
    walkedBytes += (int64)info->st_blocks * 512;
    return 0;
}

bool allItemsPresent(const KeptVersion& kept)
{
    for (const auto& item : kept.items)
        if (!fileops::isPresent(kept.fileOf(item)))
            return false;
    return true;
}

/** Renames a kept folder into a work folder, which is then removed: all at once, or not at all. */
bool discard(const File& keepDir, const File& workFolder)
{
    const auto discarded = workFolder.getChildFile(discardedName);
    // Clears what an earlier try may have left under this name, so that the move finds its target
    // free.
    fileops::remove(discarded);
    if (!fileops::move(keepDir, discarded))
        return false;
    syncToDisk(keepDir.getParentDirectory());
    return true;
}
} // namespace

int64 bytesOnDisk(const File& item)
{
    walkedBytes = 0;
    if (fileops::isPresent(item))
        nftw(item.getFullPathName().toRawUTF8(), addBlocks, 32, FTW_PHYS);
    // At most 32 directories are held open at once, and FTW_PHYS counts a link itself instead of
    // walking its target.
    return walkedBytes;
}

bool holdsFiles(const File& folder)
{
    return folder != File() && !folder.isSymbolicLink() && folder.isDirectory() &&
           folder.getNumberOfChildFiles(File::findFilesAndDirectories) > 0;
}

int64 KeptVersion::bytesOnDisk() const
{
    int64 total = 0;
    for (const auto& item : items)
        total += kept::bytesOnDisk(fileOf(item));
    return total;
}

File folderFor(const String& productId)
{
    if (!isPlainName(productId))
        return {};
    return platform::dataDirectory().getChildFile("previous").getChildFile(productId);
}

std::optional<KeptVersion> read(const File& folder, bool* damaged)
{
    // Cleared first, so that a folder or record that is simply absent isn't reported as damage.
    if (damaged != nullptr)
        *damaged = false;
    if (folder == File() || folder.isSymbolicLink() || !folder.isDirectory())
        return std::nullopt;
    const auto record = folder.getChildFile(recordName);
    if (!record.existsAsFile())
        return std::nullopt;

    var document;
    auto parsed = json::parseFile(record, document);
    KeptVersion kept;
    kept.folder = folder;
    kept.version = document["version"].toString();
    kept.keptAt = juce::Time::fromISO8601(document["kept"].toString());
    if (const auto* list = document["items"].getArray())
        for (const auto& element : *list)
        {
            const auto path = element["path"].toString();
            const auto name = element["name"].toString();
            // One bad item voids the whole list, so that no version is put back in part; the
            // emptied list then fails the check below. An item named like the record would have
            // the record itself installed as a bundle.
            if (!File::isAbsolutePath(path) || !isPlainName(name) || name == recordName)
            {
                kept.items.clear();
                break;
            }
            kept.items.push_back({File(path), name});
        }
    // A parse error keeps its own message. The type is checked as well as the text: a version
    // written as the number 2 would turn into "2" and pass for one.
    if (parsed.wasOk() && (!document["version"].isString() || kept.version.isEmpty() || kept.items.empty()))
        parsed = Result::fail("not a record of a kept version");
    if (parsed.failed())
    {
        // The bundles stay where they are; the record is kept for whoever looks into it.
        damaged::keep(record, parsed.getErrorMessage());
        if (damaged != nullptr)
            *damaged = true;
        return std::nullopt;
    }
    return kept;
}

std::optional<KeptVersion> find(const String& productId, bool* damaged)
{
    return read(folderFor(productId), damaged);
}

bool writeRecord(const File& folder, const KeptVersion& record)
{
    juce::Array<var> items;
    for (const auto& item : record.items)
        items.add(json::object({{"path", item.path.getFullPathName()}, {"name", item.name}}));
    const auto document = json::object(
        {{"version", record.version}, {"kept", record.keptAt.toISO8601(true)}, {"items", var(items)}});
    return replaceFileAtomically(folder.getChildFile(recordName), juce::JSON::toString(document));
}

bool adopt(const File& backupDir, const File& keepDir, const KeptVersion& record, const File& workFolder)
{
    if (keepDir == File())
        return false;

    // This is also what a repeat finds when an earlier run got as far as its last rename: the
    // backups are in keepDir already with all their items, so they stay and the answer is true
    // again.
    if (!fileops::isPresent(backupDir))
    {
        // Nothing new to keep. A kept version whose items a roll-back put back is no longer one;
        // one whose record can't be read is left alone, bundles and all.
        const auto earlier = read(keepDir);
        if (earlier && !allItemsPresent(*earlier))
            discard(keepDir, workFolder);
        return true;
    }
    // Written before anything is renamed, so that the folder arrives in keepDir with its record
    // inside; a repeat after a break here just writes it again.
    if (record.items.empty() || !writeRecord(backupDir, record))
        return false;

    // Only the previous version is kept: the one before it goes with the work folder.
    if (fileops::isPresent(keepDir) && !discard(keepDir, workFolder))
        return false;
    const auto area = keepDir.getParentDirectory();
    area.createDirectory();
    // Private, like the work folders: these are the user's plug-ins.
    ::chmod(area.getFullPathName().toRawUTF8(), 0700);
    if (!fileops::move(backupDir, keepDir))
        return false;
    // The rename changed two directories, the one entered and the one left, and both must reach
    // the disk for it to outlast a power cut.
    syncToDisk(area);
    syncToDisk(backupDir.getParentDirectory());
    return true;
}

bool drop(const File& keepDir, const File& workFolder)
{
    return !fileops::isPresent(keepDir) || discard(keepDir, workFolder);
}

Result remove(const String& productId)
{
    const auto folder = folderFor(productId);
    if (!fileops::isPresent(folder))
        return Result::ok();
    const auto work = Installer::createWorkFolder();
    // The rename alone decides the result. The deletion follows with the work folder, which is
    // removed even when the rename failed.
    const bool moved = work != File() && discard(folder, work);
    if (work != File())
        Installer::removeWorkFolder(work);
    if (!moved)
        return Result::fail(say(reasons::couldNotRemoveKept, {folder.getFullPathName()}));
    return Result::ok();
}

Result verify(const KeptVersion& kept, const CancelToken& cancel)
{
    for (const auto& item : kept.items)
    {
        if (cancel.isCancelled())
            return Result::fail(cancelledMessage);
        const auto copy = kept.fileOf(item);
        const auto name = item.path.getFileName();
        if (!fileops::isPresent(copy))
            return Result::fail(say(reasons::keptMissing, {name}));
        // The same check a download's bundles pass before they are installed.
        if (!copy.isDirectory())
            continue;
        const auto verdict = signature::checkProduct(copy, cancel);
        // A cancel outranks whatever verdict came back, so that a check cut short isn't reported
        // as a damaged bundle.
        if (verdict == signature::Verdict::cancelled || cancel.isCancelled())
            return Result::fail(cancelledMessage);
        if (verdict == signature::Verdict::otherTeam)
            return Result::fail(say(reasons::keptOtherTeam, {name}));
        if (verdict != signature::Verdict::valid)
            return Result::fail(say(reasons::keptDamaged, {name}));
    }
    return Result::ok();
}

InstallPlan rollBackPlan(const KeptVersion& kept, const Store::Receipt& current, const File& backupDir)
{
    InstallPlan plan;
    plan.backupDir = backupDir;
    // The items come from the folder that will also hold the displaced version. Once the steps
    // have moved them out, adopt discards what is left there and renames the backups to it.
    plan.keepDir = kept.folder;
    plan.keepVersion = current.version;

    auto isKeptPath = [&kept](const File& path)
    {
        for (const auto& item : kept.items)
            if (item.path == path)
                return true;
        return false;
    };
    // With A and B installed and A and C kept, only B gets a remove step: A is backed up by its
    // own install step, and C has nothing to displace. A path already gone from the disk needs no
    // step.
    for (const auto& path : current.paths)
        if (File::isAbsolutePath(path) && fileops::isPresent(File(path)) && !isKeptPath(File(path)))
            plan.steps.add({InstallPlan::Step::Action::remove, File(), File(path)});
    for (const auto& item : kept.items)
        plan.steps.add({InstallPlan::Step::Action::install, kept.fileOf(item), item.path});
    return plan;
}

Result ensureSpace(const InstallPlan& plan)
{
    // A rename within one file system takes no room; a move to another one is a copy.
    std::map<juce::uint64, std::pair<File, int64>> needed;
    auto need = [&needed](const File& shown, const File& place, int64 bytes)
    {
        // Needs on one device add up under the first folder shown for it: bundles of 300 MB and
        // 200 MB bound for the same disk make one check for 500 MB, where two separate checks
        // could each pass and the copies still not fit.
        auto& entry = needed.try_emplace(diskspace::deviceOf(place), shown, 0).first->second;
        entry.second += bytes;
    };
    const auto backups = plan.backupDir;
    const auto backupDevice = diskspace::deviceOf(backups);
    for (const auto& step : plan.steps)
    {
        const auto targetDevice = diskspace::deviceOf(step.to);
        // What is displaced is copied into the backups when they lie on another device, so its
        // size counts against the data folder's disk.
        if (fileops::isPresent(step.to) && backups != File() && targetDevice != backupDevice)
            need(platform::dataDirectory(), backups, bytesOnDisk(step.to));
        // The room a displaced item frees is not subtracted: a 320 MB bundle from another device
        // replacing one of 300 MB asks for the full 320 MB.
        if (step.action == InstallPlan::Step::Action::install &&
            diskspace::deviceOf(step.from) != targetDevice)
            need(step.to.getParentDirectory(), step.to, bytesOnDisk(step.from));
    }
    for (const auto& [device, entry] : needed)
        if (const auto fits = diskspace::ensure(entry.first, entry.first, entry.second); fits.failed())
            return fits;
    return Result::ok();
}

Installer::Outcome rollBack(const String& productId, const Store::Receipt& current, const File& stateFile,
                            const CancelToken& cancel)
{
    Installer::Outcome outcome;
    bool damaged = false;
    const auto kept = find(productId, &damaged);
    // Bundles without a readable record are not the same as nothing kept. The second test also
    // catches a folder whose record is no longer there, where damaged stays false.
    if (!kept && (damaged || holdsFiles(folderFor(productId))))
    {
        log::warning("Roll back " + productId + " refused: the kept version's record can't be read");
        outcome.result = Result::fail(reasons::keptRecordUnreadable.english);
        return outcome;
    }
    if (!kept)
    {
        log::warning("Roll back " + productId + " refused: no version is kept");
        outcome.result = Result::fail(say(reasons::nothingKept));
        return outcome;
    }
    const auto name = (compareVersions(kept->version, current.version) > 0 ? "Roll forward " : "Roll back ") +
                      productId + " from " + current.version + " to " + kept->version;
    const auto refused = [&name](const Result& why)
    {
        log::warning(name + " refused: " + why.getErrorMessage());
        Installer::Outcome none;
        none.result = why;
        return none;
    };
    log::info(name);
    // Comes before the work folder is made, so a refusal here has nothing to clean up.
    if (const auto verified = verify(*kept, cancel); verified.failed())
        return refused(verified);

    const auto work = Installer::createWorkFolder();
    if (work == File())
    {
        outcome.result = Result::fail(
            say(reasons::couldNotCreate, {platform::dataDirectory().getChildFile("work").getFullPathName()}));
        log::error(name + " failed: " + outcome.result.getErrorMessage());
        return outcome;
    }
    auto plan = rollBackPlan(*kept, current, work.getChildFile("backup"));
    outcome.version = kept->version;
    for (const auto& item : kept->items)
        outcome.paths.add(item.path.getFullPathName());
    // The plan has no shortcut steps, so the shortcuts of the current receipt carry over
    // unchanged.
    outcome.shortcuts = current.shortcuts;
    plan.receipt = {stateFile, productId, Store::Receipt{outcome.version, outcome.paths, outcome.shortcuts}};

    auto applied = ensureSpace(plan);
    // The last moment to stop: a plan once begun is finished or rolled back, never left halfway.
    if (applied.wasOk() && cancel.isCancelled())
        applied = Result::fail(cancelledMessage);
    const bool began = applied.wasOk();
    if (began)
        applied = Installer::runPlan(plan, &outcome.recorded);
    Installer::settleWorkFolder(work);
    // A plan that was not begun returns a fresh outcome, without the version and paths filled in
    // above. After a plan that began and failed they are still set, so callers must look at the
    // result first.
    if (!began)
        return refused(applied);
    outcome.result = applied;
    if (applied.failed())
        log::error(name + " failed: " + applied.getErrorMessage());
    else
        log::info(name + ": done, " + current.version + " kept");
    return outcome;
}
} // namespace lumaret::kept
