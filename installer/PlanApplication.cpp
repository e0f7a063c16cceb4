#include "installer/PlanApplication.h"

#include "core/Platform.h"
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
    return "Couldn't replace " + target.getFullPathName() + ". Close any app or DAW using it and try again.";
}

Result checkForHelper(const InstallPlan& plan)
{
    if (plan.backupDir == File() || !helperpaths::isAllowedForHelper(plan.backupDir))
        return Result::fail("Refused: unexpected backup folder.");

    for (const auto& step : plan.steps)
    {
        if (step.action != Action::install && step.action != Action::remove)
            return Result::fail("Refused: unexpected step.");
        // An install needs a staged item: a relative or missing source arrives here as the empty file.
        const bool sourceMissing = step.action == Action::install && step.from == File();
        if (sourceMissing || !helperpaths::isAllowedForHelper(step.from) ||
            !helperpaths::isAdmittedDestination(step.to))
            return Result::fail("Refused: " + step.to.getFullPathName() + " is outside the plug-in folders.");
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
        fileops::syncFolder(target.getParentDirectory());
        fileops::syncFolder(journal.backupDir);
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

/** Puts the staged item in place: a move, or a copy when the move is not possible. */
Result place(const InstallPlan::Step& step)
{
    if (fileops::move(step.from, step.to))
    {
        fileops::syncFolder(step.to.getParentDirectory());
        done();
        return Result::ok();
    }
    if (fileops::copy(step.from, step.to))
    {
        fileops::syncTree(step.to);
        done();
        fileops::remove(step.from);
        done();
        return Result::ok();
    }
    fileops::remove(step.to);
    done();
    return Result::fail("Couldn't install to " + step.to.getFullPathName() + ".");
}

Result writeShortcut(const InstallPlan::Step& step)
{
    const bool written = step.to.replaceWithText(step.from.getFullPathName(), false, false, "\r\n");
    done();
    return written ? Result::ok() : Result::fail("Couldn't create the Start menu shortcut.");
}

Result applyStep(PlanJournal& journal, const InstallPlan::Step& step, int& counter)
{
    journal.records.push_back({step.to, {}, Phase::untouched, {}});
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
    const auto couldNotCreate = Result::fail("Couldn't create " + parent.getFullPathName() + ".");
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
        return Result::fail("Unknown install step.");

    journal.records[index].phase = Phase::placing;
    if (!journal.save())
        return Result::fail(step.action == Action::install
                                ? "Couldn't install to " + step.to.getFullPathName() + "."
                                : "Couldn't create the Start menu shortcut.");
    return step.action == Action::install ? place(step) : writeShortcut(step);
}
} // namespace

Result Installer::runPlan(const InstallPlan& plan)
{
    for (const auto& step : plan.steps)
    {
        const auto folder = step.to.getParentDirectory();
        if (!platform::canWriteTo(folder))
            return Result::fail("Lumaret can't write to " + folder.getFullPathName() + ".");
    }

    auto local = plan;
    local.backupDir = plan.backupDir == File() ? File() : plan.backupDir.getChildFile("local");
    return applyPlan(local, false);
}

Result Installer::applyPlan(const InstallPlan& plan, bool helperMode)
{
    recoverInterruptedPlans();

    if (helperMode)
    {
        const auto allowed = checkForHelper(plan);
        if (allowed.failed())
            return allowed;
    }

    if (plan.steps.isEmpty())
    {
        fileops::remove(plan.backupDir);
        return Result::ok();
    }

    PlanJournal journal(plan.backupDir);
    int counter = 0;
    for (const auto& step : plan.steps)
    {
        const auto applied = applyStep(journal, step, counter);
        if (applied.wasOk())
            continue;

        const auto kept = journal.rollBack();
        if (kept.isEmpty())
        {
            fileops::remove(plan.backupDir);
            done();
        }
        return Result::fail(kept.isEmpty() ? applied.getErrorMessage()
                                           : applied.getErrorMessage() + " " + kept.joinIntoString(" "));
    }

    journal.commit();
    fileops::remove(plan.backupDir);
    done();
    return Result::ok();
}
} // namespace lumaret
