#include "installer/PlanApplication.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "installer/Reasons.h"
#include "installer/FileOps.h"
#include "installer/HelperPaths.h"
#include "installer/PlanJournal.h"

#include <unistd.h>

namespace lumaret
{
namespace
{
using Phase = PlanJournal::Phase;
using Action = InstallPlan::Step::Action;

void done()
{
    PlanJournal::operationDone();
}

String couldNotReplace(const File& target)
{
    return say(reasons::couldNotReplace, {target.getFullPathName()});
}

Result checkForHelper(const InstallPlan& plan)
{
    if (plan.backupDir == File() || !helperpaths::isAllowedForHelper(plan.backupDir))
        return Result::fail(say(reasons::unexpectedBackup));
    if (plan.keepDir != File() && !helperpaths::isKeptFolder(plan.keepDir))
        return Result::fail(say(reasons::unexpectedKeepFolder));

    for (const auto& step : plan.steps)
    {
        if (step.action != Action::install && step.action != Action::remove)
            return Result::fail(say(reasons::unexpectedStep));
        // An install needs a staged item: a relative or missing source arrives here as the empty file.
        const bool sourceMissing = step.action == Action::install && step.from == File();
        const bool sourceAllowed = helperpaths::isAllowedForHelper(step.from) ||
                                   (step.action == Action::install && helperpaths::isKeptItem(step.from));
        if (sourceMissing || !sourceAllowed || !helperpaths::isAdmittedDestination(step.to))
            return Result::fail(say(reasons::outsideFolders, {step.to.getFullPathName()}));
    }
    return Result::ok();
}

/** Moves whatever is at the record's target into the backup folder. */
Result backUp(PlanJournal& journal, size_t index, int counter)
{
    auto& record = journal.records[index];
    const auto& target = record.target;
    if (journal.backupDir == File())
        return Result::fail(couldNotReplace(target));

    record.backupName = String(counter) + "-" + target.getFileName();
    record.phase = Phase::backingUp;
    if (!journal.save())
        return Result::fail(couldNotReplace(target));

    const auto backup = journal.backupFor(record);
    journal.backupDir.createDirectory();
    if (fileops::move(target, backup))
    {
        syncToDisk(target.getParentDirectory());
        syncToDisk(journal.backupDir);
        done();
    }
    else if (fileops::copy(target, backup))
    {
        done();
        // A folder that won't let the item go would be left with half of it: keep it whole instead.
        if (::access(target.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0)
        {
            fileops::remove(backup);
            done();
            return Result::fail(couldNotReplace(target));
        }
        fileops::syncTree(backup);
        record.phase = Phase::backedUp;
        journal.save();
        // Half a plug-in left behind would be merged with the new one: better to stop here.
        const bool removed = fileops::remove(target);
        done();
        if (!removed)
            return Result::fail(couldNotReplace(target));
    }
    else
    {
        fileops::remove(backup);
        done();
        return Result::fail(couldNotReplace(target));
    }

    record.phase = Phase::backedUp;
    journal.save();
    return Result::ok();
}

/** Puts the staged item in place: a move, or a copy when the move is not possible. A kept item's
    copy is marked complete before its source goes, so that a roll-back knows which side is whole. */
Result place(PlanJournal& journal, size_t index, const InstallPlan::Step& step)
{
    if (fileops::move(step.from, step.to))
    {
        syncToDisk(step.to.getParentDirectory());
        syncToDisk(step.from.getParentDirectory());
        done();
        return Result::ok();
    }
    if (fileops::copy(step.from, step.to))
    {
        fileops::syncTree(step.to);
        done();
        auto& record = journal.records[index];
        if (record.source != File())
        {
            record.phase = Phase::placed;
            if (!journal.save())
                return Result::fail(say(reasons::couldNotInstallTo, {step.to.getFullPathName()}));
        }
        fileops::remove(step.from);
        done();
        return Result::ok();
    }
    fileops::remove(step.to);
    done();
    return Result::fail(say(reasons::couldNotInstallTo, {step.to.getFullPathName()}));
}

Result writeShortcut(const InstallPlan::Step& step)
{
    const bool written = step.to.replaceWithText(step.from.getFullPathName(), false, false, "\r\n");
    done();
    return written ? Result::ok() : Result::fail(say(reasons::noShortcut));
}

/** Holds the work folder of a plan while the plan is applied, unless someone (its maker) already
    does: the clean-up before a plan takes every work folder nobody holds for abandoned, and would
    take this one, staged items and all, when its maker has gone (a manager that died while the
    helper waited, a plan file applied by hand). */
class HeldWorkFolder
{
public:
    explicit HeldWorkFolder(const File& backupDir)
    {
        if (backupDir == File())
            return;
        const auto folder = PlanJournal::workFolderFor(backupDir);
        const auto root = platform::dataDirectory().getChildFile("work");
        if (folder.getParentDirectory() != root || !folder.isDirectory() || folder.isSymbolicLink())
            return;
        lockFile = folder.getChildFile(PlanJournal::workLockName);
        made = !fileops::isPresent(lockFile);
        fd = fileops::tryLock(lockFile);
    }
    ~HeldWorkFolder()
    {
        if (fd < 0)
            return;
        // A lock file made here (by an elevated helper, say) would keep its maker's owner: it goes.
        if (made)
            lockFile.deleteFile();
        ::close(fd);
    }
    HeldWorkFolder(const HeldWorkFolder&) = delete;
    HeldWorkFolder& operator=(const HeldWorkFolder&) = delete;

private:
    File lockFile;
    bool made = false;
    int fd = -1;
};

/** A plan whose staged items are all gone (its work folder removed, say) fails before anything
    moves, saying so; one that misses only some fails at that step, with a roll-back. */
Result checkSources(const InstallPlan& plan)
{
    File firstSource;
    for (const auto& step : plan.steps)
        if (step.action == Action::install)
        {
            if (fileops::isPresent(step.from))
                return Result::ok();
            if (firstSource == File())
                firstSource = step.from;
        }
    if (firstSource == File())
        return Result::ok();
    return Result::fail(say(reasons::itemsGone, {firstSource.getParentDirectory().getFullPathName()}));
}

Result applyStep(PlanJournal& journal, const InstallPlan::Step& step, int& counter)
{
    // A kept version's item is not the plan's to lose: its record remembers where it came from.
    const bool fromKept = step.action == Action::install && helperpaths::isKeptItem(step.from);
    journal.records.push_back({step.to, {}, Phase::untouched, {}, fromKept ? step.from : File()});
    const auto index = journal.records.size() - 1;

    if (fileops::isPresent(step.to))
    {
        const auto backedUp = backUp(journal, index, ++counter);
        if (backedUp.failed())
            return backedUp;
    }

    if (step.action == Action::remove)
        return Result::ok();

    const auto parent = step.to.getParentDirectory();
    auto outermostMissing = File();
    for (auto folder = parent; !fileops::isPresent(folder) && folder != folder.getParentDirectory();
         folder = folder.getParentDirectory())
        outermostMissing = folder;
    const auto couldNotCreate = Result::fail(say(reasons::couldNotCreate, {parent.getFullPathName()}));
    // Recorded first, so that a roll-back (even after a crash) takes the new folders away again.
    if (outermostMissing != File())
    {
        journal.records[index].createdFolder = outermostMissing;
        if (!journal.save())
            return couldNotCreate;
    }
    // Plans applied at the same time may create the same folder, and the framework reports the
    // loser's "already exists" as a failure: try again while folders keep appearing.
    for (int attempt = 0; attempt < 8 && !parent.isDirectory(); ++attempt)
        parent.createDirectory();
    if (!parent.isDirectory())
        return couldNotCreate;
    if (outermostMissing != File())
        done();

    if (step.action != Action::install && step.action != Action::shortcut)
        return Result::fail(say(reasons::unknownStep));

    journal.records[index].phase = Phase::placing;
    if (!journal.save())
        return Result::fail(step.action == Action::install
                                ? say(reasons::couldNotInstallTo, {step.to.getFullPathName()})
                                : say(reasons::noShortcut));
    return step.action == Action::install ? place(journal, index, step) : writeShortcut(step);
}
} // namespace

Result Installer::runPlan(const InstallPlan& plan, bool* recorded)
{
    for (const auto& step : plan.steps)
    {
        const auto folder = step.to.getParentDirectory();
        if (!platform::canWriteTo(folder))
        {
            log::error("Plan refused: no write access to " + folder.getFullPathName());
            return Result::fail(say(reasons::cannotWrite, {folder.getFullPathName()}));
        }
    }

    auto local = plan;
    local.backupDir = plan.backupDir == File() ? File() : plan.backupDir.getChildFile("local");
    return applyPlan(local, false, recorded);
}

Result Installer::applyPlan(const InstallPlan& plan, bool helperMode, bool* recorded)
{
    bool receiptWritten = false;
    if (recorded == nullptr)
        recorded = &receiptWritten;
    *recorded = false;

    // Checked before anything is created or locked on the plan's word.
    if (helperMode)
    {
        const auto allowed = checkForHelper(plan);
        if (allowed.failed())
        {
            log::error("Plan refused in helper mode: " + allowed.getErrorMessage());
            return allowed;
        }
    }

    const HeldWorkFolder own(plan.backupDir);
    recoverInterruptedPlans(helperMode);

    if (plan.steps.isEmpty())
    {
        fileops::remove(plan.backupDir);
        // No file changes, so nothing for the receipt to wait for.
        *recorded = !helperMode && plan.receipt.apply();
        return Result::ok();
    }
    if (const auto present = checkSources(plan); present.failed())
    {
        log::error("Plan not started: " + present.getErrorMessage());
        return present;
    }

    const auto planName = "Plan " + PlanJournal::workFolderFor(plan.backupDir).getFileName();
    log::info(planName + ": " + String(plan.steps.size()) + " steps" + (helperMode ? " in helper mode" : ""));
    PlanJournal journal(plan.backupDir);
    // Without a backup folder nothing is displaced, so there is nothing to keep either.
    if (plan.backupDir != File())
    {
        journal.keepDir = plan.keepDir;
        journal.keepVersion = plan.keepVersion;
    }
    journal.receipt = plan.receipt;
    int counter = 0;
    for (const auto& step : plan.steps)
    {
        log::info(planName + ": " + InstallPlan::Step::actionName(step.action) + " " +
                  step.to.getFullPathName());
        const auto applied = applyStep(journal, step, counter);
        if (applied.wasOk())
            continue;

        log::error(planName + ": step failed, rolling back: " + applied.getErrorMessage());
        const auto kept = journal.rollBack();
        if (kept.isEmpty())
            log::info(planName + ": rolled back");
        else
            log::error(planName + ": rolled back, except: " + kept.joinIntoString(" "));
        if (kept.isEmpty())
        {
            fileops::remove(plan.backupDir);
            done();
        }
        return Result::fail(kept.isEmpty() ? applied.getErrorMessage()
                                           : applied.getErrorMessage() + " " + kept.joinIntoString(" "));
    }

    journal.commit();
    // A helper leaves the receipt to the manager, which writes the state file as its user: the
    // journal stays for the manager's recovery, as it does when the state file can't be written.
    *recorded = !helperMode && journal.record();
    journal.finish();
    if (!*recorded && !plan.receipt.isNone())
        journal.keepForLater();
    log::info(planName + ": applied");
    return Result::ok();
}
} // namespace lumaret
