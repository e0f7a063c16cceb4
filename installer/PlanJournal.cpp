// Crash-safe plan application.
//
// Between the first backup and the end of a plan, the backup folder holds the only copy of what the
// plan displaced. So every application keeps a journal, "plan.journal", in its work folder (the
// child of <data folder>/work that holds the backup folder): one record per step begun, with the
// target, the backup's name and the step's phase. Each phase is written (to a temporary file,
// fsynced, renamed, folder fsynced) before the file operation it announces, so after a crash the
// record together with what is on disk tells which of the two sides holds the user's item.
//
// While it runs, the application holds an flock on "plan.lock" beside the journal; the kernel
// drops it when the process dies. Installer::recoverInterruptedPlans (called before every plan
// application and at start) takes over each journal whose lock is free: unless the plan had been
// committed it rolls it back exactly as a failing step would, then removes the work folder. A
// journal whose targets are not plug-in or application folders is left alone, so a planted file
// cannot make an elevated helper delete elsewhere.
//
// The journal also carries the receipt change of the plan (the product's receipt to record, or its
// removal), so that the receipt always names what is on disk. The commit mark is the one moment the
// plan becomes true, files and receipt together: before it, recovery rolls the files back and the
// state file was never touched; after it, recovery writes the receipt (again, if it was already),
// one entry under the state file's lock, never a whole copy. Only then does the journal go.

#include "installer/PlanJournal.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "installer/Reasons.h"
#include "installer/FileOps.h"
#include "installer/HelperPaths.h"
#include "installer/Installer.h"
#include "installer/KeptVersion.h"
#include "installer/StagingChecks.h"

#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret
{
namespace
{
constexpr const char* lockName = "plan.lock";
// Where the installer and uninstaller keep a plan's backups inside its work folder.
constexpr const char* backupFolderName = "backup";

const char* const phaseNames[] = {"untouched", "backingUp", "backedUp",  "placing", "restoring",
                                  "restored",  "placed",    "returning", "returned"};

String nameOf(PlanJournal::Phase phase)
{
    return phaseNames[(int)phase];
}

PlanJournal::Phase phaseNamed(const String& name)
{
    for (int i = 0; i < (int)std::size(phaseNames); ++i)
        if (name == phaseNames[i])
            return (PlanJournal::Phase)i;
    return PlanJournal::Phase::untouched;
}

File workRoot()
{
    return platform::dataDirectory().getChildFile("work");
}

bool isPlainName(const String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf("/\\");
}
} // namespace

PlanJournal::PlanJournal(const File& backupDir_) : backupDir(backupDir_)
{
    // Without a backup folder there is nowhere to keep a journal; such a plan can't displace anything.
    if (backupDir != File())
    {
        workFolder = workFolderFor(backupDir);
        workFolder.createDirectory();
        lock(true);
    }
}

PlanJournal::~PlanJournal()
{
    if (lockHandle >= 0)
    {
        if (!keep)
        {
            journalFile().deleteFile();
            workFolder.getChildFile(lockName).deleteFile();
        }
        ::close(lockHandle);
    }
}

File PlanJournal::journalFile() const
{
    return workFolder.getChildFile(journalName);
}

bool PlanJournal::lock(bool wait)
{
    const auto path = workFolder.getChildFile(lockName).getFullPathName();
    lockHandle = ::open(path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockHandle >= 0 && ::flock(lockHandle, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0)
        return true;
    if (lockHandle >= 0)
        ::close(lockHandle);
    lockHandle = -1;
    return false;
}

std::unique_ptr<PlanJournal> PlanJournal::takeOver(const File& folder)
{
    std::unique_ptr<PlanJournal> journal(new PlanJournal());
    journal->workFolder = folder;
    // A live owner still holds the lock; the journal is looked at again once it is ours, since the
    // owner may have finished (and deleted it) in between.
    if (!journal->lock(false))
        return nullptr;
    if (!journal->load() || !journal->isTrustworthy())
    {
        journal->keep = true;
        return nullptr;
    }
    return journal;
}

bool PlanJournal::load()
{
    var document;
    if (json::parseFile(journalFile(), document).failed() || !document.isObject())
        return false;
    const auto path = document["backupDir"].toString();
    if (!File::isAbsolutePath(path))
        return false;
    backupDir = File(path);
    committed = (bool)document["committed"];
    const auto keepPath = document["keepDir"].toString();
    keepDir = File::isAbsolutePath(keepPath) ? File(keepPath) : File();
    keepVersion = document["keepVersion"].toString();
    keptAt = juce::Time((juce::int64)document["keptAt"]);
    receipt = ReceiptChange::fromVar(document["receipt"]);
    if (const auto* list = document["steps"].getArray())
        for (const auto& step : *list)
        {
            const auto target = step["to"].toString();
            if (!File::isAbsolutePath(target))
                return false;
            const auto created = step["created"].toString();
            const auto source = step["from"].toString();
            records.push_back({File(target), step["backup"].toString(), phaseNamed(step["phase"].toString()),
                               File::isAbsolutePath(created) ? File(created) : File(),
                               File::isAbsolutePath(source) ? File(source) : File()});
        }
    return true;
}

bool PlanJournal::isTrustworthy() const
{
    struct stat info;
    if (::lstat(workFolder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const auto folder = helperpaths::canonicalPath(workFolder);
    const auto backups = helperpaths::canonicalPath(backupDir);
    if (folder.isEmpty() || !(backups == folder || backups.startsWith(folder + "/")))
        return false;
    // What a roll-back gives back, and where an applied plan's backups go, lie in the kept area only.
    if (keepDir != File() && !helperpaths::isKeptFolder(keepDir))
        return false;
    for (const auto& record : records)
        if (!helperpaths::isAdmittedDestination(record.target) ||
            (record.backupName.isNotEmpty() && !isPlainName(record.backupName)) ||
            (record.createdFolder != File() && !record.target.isAChildOf(record.createdFolder)) ||
            (record.source != File() && !helperpaths::isKeptItem(record.source)))
            return false;
    return true;
}

File PlanJournal::workFolderFor(const File& backupDir)
{
    const auto root = workRoot();
    if (!backupDir.isAChildOf(root))
        return backupDir.getParentDirectory();
    auto folder = backupDir;
    while (folder.getParentDirectory() != root)
        folder = folder.getParentDirectory();
    return folder;
}

File PlanJournal::backupFor(const Record& record) const
{
    return record.backupName.isEmpty() ? File() : backupDir.getChildFile(record.backupName);
}

bool PlanJournal::save()
{
    if (backupDir == File())
        return true;
    if (lockHandle < 0)
        return false;

    juce::Array<var> steps;
    for (const auto& record : records)
    {
        auto* step = new juce::DynamicObject();
        step->setProperty("to", record.target.getFullPathName());
        step->setProperty("backup", record.backupName);
        step->setProperty("phase", nameOf(record.phase));
        step->setProperty("created", record.createdFolder.getFullPathName());
        if (record.source != File())
            step->setProperty("from", record.source.getFullPathName());
        steps.add(var(step));
    }
    auto* document = new juce::DynamicObject();
    document->setProperty("pid", (int)::getpid());
    document->setProperty("backupDir", backupDir.getFullPathName());
    document->setProperty("committed", committed);
    if (keepDir != File())
    {
        document->setProperty("keepDir", keepDir.getFullPathName());
        document->setProperty("keepVersion", keepVersion);
        document->setProperty("keptAt", keptAt.toMilliseconds());
    }
    if (!receipt.isNone())
        document->setProperty("receipt", receipt.toVar());
    document->setProperty("steps", steps);

    const bool saved = replaceFileAtomically(journalFile(), juce::JSON::toString(var(document)));
    operationDone();
    return saved;
}

void PlanJournal::commit()
{
    committed = true;
    keptAt = juce::Time::getCurrentTime();
    // Without the mark, no journal at all is the next best thing: nothing could undo half of it.
    if (!save())
        journalFile().deleteFile();
}

bool PlanJournal::record()
{
    if (receipt.isNone())
        return true;
    const auto what = receipt.receipt ? receipt.productId + " " + receipt.receipt->version + ", " +
                                            String(receipt.receipt->paths.size()) + " paths"
                                      : receipt.productId + " removed";
    const bool written = receipt.apply();
    operationDone();
    if (written)
        log::info("Receipt recorded: " + what);
    else
        log::error("Receipt not recorded, " + receipt.stateFile.getFullPathName() +
                   " could not be written: " + what);
    return written;
}

void PlanJournal::finish()
{
    if (keepDir != File() && keepVersion.isEmpty())
    {
        fileops::remove(backupDir);
        operationDone();
        kept::drop(keepDir, workFolder);
        operationDone();
        return;
    }
    kept::KeptVersion record;
    if (keepDir != File())
    {
        record.version = keepVersion;
        record.keptAt = keptAt;
        for (const auto& step : records)
            if (step.backupName.isNotEmpty() && fileops::isPresent(backupFor(step)))
                record.items.push_back({step.target, step.backupName});
        if (kept::adopt(backupDir, keepDir, record, workFolder))
            return;
    }
    fileops::remove(backupDir);
    operationDone();
    // Backups that could not be kept are gone as before; a kept version a roll-back took items
    // from must not stay behind as if it were whole.
    if (keepDir != File())
        kept::adopt(backupDir, keepDir, record, workFolder);
}

bool PlanJournal::giveBack(Record& record)
{
    const auto& target = record.target;
    const auto& source = record.source;
    switch (record.phase)
    {
    case Phase::placing:
        // A rename is all or nothing: with the source still there, the target holds at most a
        // partial copy, which the roll-back deletes.
        if (fileops::isPresent(source) || !fileops::isPresent(target))
            return true;
        break;
    case Phase::placed:
        break;
    case Phase::returning:
        if (!fileops::isPresent(target))
        {
            record.phase = Phase::returned;
            return true;
        }
        break;
    default:
        return true;
    }

    record.phase = Phase::returning;
    save();
    // Whatever is at the source is an unfinished copy: the target holds the whole item.
    if (fileops::isPresent(source))
    {
        fileops::remove(source);
        operationDone();
    }
    if (fileops::move(target, source))
    {
        syncToDisk(source.getParentDirectory());
        syncToDisk(target.getParentDirectory());
        operationDone();
    }
    else if (fileops::copy(target, source))
    {
        fileops::syncTree(source);
        operationDone();
        record.phase = Phase::returned;
        save();
        fileops::remove(target);
        operationDone();
    }
    else
    {
        fileops::remove(source);
        operationDone();
        return false;
    }
    record.phase = Phase::returned;
    save();
    return true;
}

bool PlanJournal::putBack(Record& record, const File& backup)
{
    const auto& target = record.target;
    record.phase = Phase::restoring;
    save();

    if (fileops::isPresent(target))
    {
        const bool removed = fileops::remove(target);
        operationDone();
        if (!removed)
            return false;
    }

    if (fileops::move(backup, target))
    {
        syncToDisk(target.getParentDirectory());
        syncToDisk(backupDir);
        operationDone();
    }
    else if (fileops::copy(backup, target))
    {
        fileops::syncTree(target);
        operationDone();
    }
    else
    {
        fileops::remove(target);
        operationDone();
        return false;
    }

    record.phase = Phase::restored;
    save();
    if (fileops::isPresent(backup))
    {
        fileops::remove(backup);
        operationDone();
    }
    return true;
}

StringArray PlanJournal::rollBack()
{
    StringArray kept;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
    {
        auto& record = *it;
        const auto backup = backupFor(record);
        bool restore = false;

        // A kept item goes back to the kept folder rather than being deleted with the target.
        if (record.source != File() && !giveBack(record))
        {
            kept.add(backup != File() && fileops::isPresent(backup)
                         ? say(reasons::keptItemAndPreviousAt,
                               {record.source.getFileName(), record.target.getFullPathName(),
                                backup.getFullPathName()})
                         : say(reasons::keptItemAt,
                               {record.source.getFileName(), record.target.getFullPathName()}));
            continue;
        }

        switch (record.phase)
        {
        case Phase::untouched:
        case Phase::restored:
            break;
        case Phase::backingUp:
            // Until the move or copy finished, the item at the target is the one to keep.
            if (fileops::isPresent(record.target))
            {
                if (fileops::isPresent(backup))
                {
                    fileops::remove(backup);
                    operationDone();
                }
            }
            else
                restore = fileops::isPresent(backup);
            break;
        case Phase::placing:
        case Phase::placed:
        case Phase::returning:
        case Phase::returned:
            if (backup == File())
            {
                if (fileops::isPresent(record.target))
                {
                    fileops::remove(record.target);
                    operationDone();
                }
                break;
            }
            [[fallthrough]];
        case Phase::backedUp:
        case Phase::restoring:
            // A backup that is gone was already put back (or never became durable): the target is it.
            restore = fileops::isPresent(backup);
            break;
        }

        if (restore && !putBack(record, backup))
            kept.add(say(reasons::previousKeptAt, {record.target.getFileName(), backup.getFullPathName()}));

        // Folders made for the step go again, but only while empty: rmdir never takes anything along.
        if (record.createdFolder != File())
            for (auto folder = record.target.getParentDirectory();; folder = folder.getParentDirectory())
            {
                if (!folder.isAChildOf(record.createdFolder) && folder != record.createdFolder)
                    break;
                // Gone already is fine: an earlier, interrupted roll-back got that far.
                if (::rmdir(folder.getFullPathName().toRawUTF8()) == 0)
                    operationDone();
                else if (errno != ENOENT)
                    break;
                if (folder == record.createdFolder)
                    break;
            }
    }
    return kept;
}

namespace
{
std::function<void()>& operationObserver()
{
    static std::function<void()> observer;
    return observer;
}
} // namespace

void Installer::observeOperations(std::function<void()> observer)
{
    operationObserver() = std::move(observer);
}

void PlanJournal::operationDone()
{
    if (const auto& observer = operationObserver())
        observer();
}

namespace
{
/** A work folder without a journal: nothing of its plan was applied, so there is nothing to roll back.
    Unless someone still works in it, it goes, download, unpacked tree, stray temporary journal and
    all; true when it went. */
bool removeIfAbandoned(const File& folder)
{
    // A failed roll-back leaves the backups it could not put back, and says where: the only copies.
    if (fileops::isPresent(folder.getChildFile(backupFolderName)))
        return false;
    // The maker of the folder, and whoever applies its plan up to the first journal write.
    const int owner = fileops::tryLock(folder.getChildFile(PlanJournal::workLockName));
    const int applier = owner < 0 ? -1 : fileops::tryLock(folder.getChildFile(lockName));
    const bool abandoned = applier >= 0 && !folder.getChildFile(PlanJournal::journalName).exists();
    if (abandoned)
        removeTree(folder);
    for (const int fd : {applier, owner})
        if (fd >= 0)
            ::close(fd);
    return abandoned && !fileops::isPresent(folder);
}
} // namespace

int Installer::recoverInterruptedPlans(bool helperMode)
{
    int recovered = 0;
    for (const auto& folder : workRoot().findChildFiles(File::findDirectories, false))
    {
        if (!folder.getChildFile(PlanJournal::journalName).existsAsFile())
        {
            if (removeIfAbandoned(folder))
            {
                log::info("Recovery: removed abandoned work folder " + folder.getFileName());
                ++recovered;
            }
            continue;
        }
        auto journal = PlanJournal::takeOver(folder);
        if (journal == nullptr)
            continue;
        const bool committed = journal->isCommitted();
        // Whatever could not be put back stays, journal and all, for the next attempt.
        if (!committed)
            if (const auto kept = journal->rollBack(); !kept.isEmpty())
            {
                log::error("Recovery: interrupted plan " + folder.getFileName() +
                           " rolled back, except: " + kept.joinIntoString(" "));
                journal->keepForLater();
                continue;
            }
        if (committed)
        {
            journal->finish();
            // The journal is the only word on the receipt until the state file holds it.
            if (!journal->receipt.isNone() && (helperMode || !journal->record()))
            {
                log::info("Recovery: finished plan " + folder.getFileName() + "; its receipt is left for " +
                          (helperMode ? "the manager" : "a later attempt"));
                journal->keepForLater();
                continue;
            }
        }
        log::info("Recovery: " + String(committed ? "finished plan " : "rolled back interrupted plan ") +
                  folder.getFileName());
        fileops::remove(journal->backupDir);
        fileops::remove(folder);
        ++recovered;
    }
    return recovered;
}
} // namespace lumaret
