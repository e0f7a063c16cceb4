#pragma once

#include "core/Juce.h"
#include "installer/ReceiptChange.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumaret
{
/** What one application of a plan has done so far, kept on disk beside its backups, so that a
    plan whose process died half-way can be rolled back later (see PlanJournal.cpp). */
class PlanJournal
{
public:
    /** How far a step got; each phase is on disk before the file operation it announces. */
    enum class Phase
    {
        untouched, // nothing changed yet
        backingUp, // the old item is being moved or copied into the backup folder
        backedUp,  // the backup is complete; the target may be partly deleted or gone
        placing,   // the target was vacated and the new item is being put there
        restoring, // roll-back: the backup is being put back at the target
        restored,  // roll-back of this step is complete
        // Only for steps whose source is a kept version's item, which a roll-back gives back:
        placed,    // the copy at the target is complete; the source is being deleted
        returning, // roll-back: the target's item is being moved or copied back to the source
        returned   // the source is complete again; the target may be partly deleted
    };

    /** What the journal knows of one step begun. */
    struct Record
    {
        File target;
        String backupName; // "<n>-<name>" inside the backup folder; empty when nothing was displaced
        Phase phase = Phase::untouched;
        File createdFolder; // the outermost folder made to hold the target, if the step made one
        File source;        // a kept item the step installs, given back on roll-back; else empty
    };

    /** Starts the journal of a new application of a plan, taking its work folder's lock (and
        waiting while another application of the same folder holds it). The work folder is the
        backup folder's parent. */
    explicit PlanJournal(const File& backupDir);

    /** Deletes the journal and frees the lock. */
    ~PlanJournal();

    PlanJournal(const PlanJournal&) = delete;
    PlanJournal& operator=(const PlanJournal&) = delete;

    /** The journal of a plan whose process has gone, or null (none, still owned, or not ours). */
    static std::unique_ptr<PlanJournal> takeOver(const File& workFolder);

    File backupFor(const Record& record) const;

    /** The work folder of a plan: the child of the work area that holds its backup folder; for a
        backup folder elsewhere, its parent folder. */
    static File workFolderFor(const File& backupDir);

    /** Writes the records durably before the operation they announce; false when it failed. */
    bool save();

    /** Every step succeeded: from here on the plan counts as applied, even if this process dies,
        and with it the receipt change the journal carries. */
    void commit();
    bool isCommitted() const { return committed; }

    /** After the commit: makes the backups the kept version when the plan keeps what it
        displaced, else deletes them. Safe to repeat after an interruption. */
    void finish();

    /** After the commit: writes the receipt change into the state file and says so in the log;
        false when it could not be written. Safe to repeat after an interruption. */
    bool record();

    /** Undoes the records, last first, judging each from its phase and what is on disk. Backups
        that could not be put back stay where they are; one sentence per such item is returned. */
    StringArray rollBack();

    /** Called after every file operation of an application or roll-back: tells the observer that
        Installer::observeOperations installed, if any. */
    static void operationDone();

    /** Leaves the journal on disk when this object goes, for another attempt later. */
    void keepForLater() { keep = true; }

    static constexpr const char* journalName = "plan.journal";
    /** Held by the process that made the work folder for as long as it works in it. */
    static constexpr const char* workLockName = "work.lock";

    File backupDir;
    File workFolder;
    std::vector<Record> records;
    /** Where the backups go once the plan is applied (empty: they are deleted), and their version. */
    File keepDir;
    String keepVersion;
    /** The receipt change the plan makes true with its files: written at the commit, never before. */
    ReceiptChange receipt;

private:
    PlanJournal() = default;
    bool lock(bool wait);
    bool load();
    bool putBack(Record& record, const File& backup);
    bool giveBack(Record& record);
    bool isTrustworthy() const;

    File journalFile() const;
    int lockHandle = -1;
    bool committed = false;
    bool keep = false;
    juce::Time keptAt;
};
} // namespace lumaret

// Recovery from plans that a dead process left half-applied, and the observer of every file
// operation, both beside the journal they work with (PlanJournal.cpp). See Staging.h for the
// threading of every Installer function.
namespace lumaret::Installer
{
/** Rolls back every plan that a process which has since died left half-applied (its receipt stays
    as it was), finishes every one that it had committed (its kept version and its receipt
    written), then removes its work folder; also removes every work folder left by a process that
    died before its plan began. Returns how many folders it cleaned up. Folders still held are left
    alone, and so is one that keeps a backup that could not be put back or a receipt that could not
    be written. In helper mode receipts are the manager's to write: a committed plan that carries
    one is finished but its journal stays for the manager's next recovery. */
int recoverInterruptedPlans(bool helperMode = false);

/** Installs what is called after each file operation of every plan application and roll-back
    (and each entry a delta's build makes) in this process, on the thread doing it (a program that must interrupt a plan at an exact
    point installs one). None by default; install it before any plan runs, not while they do. */
void observeOperations(std::function<void()> observer);
} // namespace lumaret::Installer
