#pragma once

#include "core/Store.h"
#include "installer/InstallPlan.h"
#include "installer/Staging.h"

#include <optional>
#include <vector>

// A product's previous version, kept after an update replaced it so that the update can be undone.
//
// It lives in "previous/<id>" inside the data folder: the displaced bundles under the names their
// plan gave them ("1-Aurora.vst3" …) and a record, "kept.json", of the version, where each item was
// installed and when it was kept. An update's plan moves its backups there as the last act of its
// journal (see PlanJournal::finish), so a plan killed at any point leaves either the old version
// installed or the new one installed and the old one kept. At most one version is kept per product.
namespace lumaret::kept
{
/** One kept item: where it was installed, and its name inside the kept folder. */
struct Item
{
    File path;
    String name;

    bool operator==(const Item& other) const { return path == other.path && name == other.name; }
};

/** What a kept folder's record says, with the folder it was read from. */
struct KeptVersion
{
    String version;
    juce::Time keptAt;
    std::vector<Item> items;
    File folder;

    /** Where the kept copy of an item is. */
    File fileOf(const Item& item) const { return folder.getChildFile(item.name); }

    /** The bytes the kept items take on disk (allocated blocks, links not followed). */
    int64 bytesOnDisk() const;
};

/** The bytes a file or folder takes on disk (allocated blocks, links not followed); 0 when it is
    not there. */
int64 bytesOnDisk(const File& item);

/** True when folder is a real folder (not a link) with something in it. */
bool holdsFiles(const File& folder);

/** The record's file name inside a kept folder. */
constexpr const char* recordName = "kept.json";

/** "previous/<id>" in the data folder; the empty file for an id that is not a plain folder name
    (empty, ".", "..", with a slash or a leading dot), which then keeps nothing. */
File folderFor(const String& productId);

/** The kept version of a product: its record, when the folder holds one that reads as a record
    with a version and at least one item whose name is a plain file name; nothing otherwise. Reads
    the record only; one that is there but can't be read is kept beside itself
    ("kept.json.damaged", see damaged::keep), sets damaged when given, and leaves the bundles as
    they are. */
std::optional<KeptVersion> find(const String& productId, bool* damaged = nullptr);

/** Reads the record of a kept folder (see find). */
std::optional<KeptVersion> read(const File& folder, bool* damaged = nullptr);

/** Writes a record into folder durably and atomically (a temporary file renamed over it), readable
    by the owner only; false when it failed. */
bool writeRecord(const File& folder, const KeptVersion& record);

/** Makes a finished plan's backups the kept version in keepDir: writes the record into backupDir,
    moves an earlier kept version aside into the work folder (whose removal takes it), then renames
    backupDir to keepDir. Safe to repeat after an interruption at any point. Without backups, an
    earlier kept version stays, unless one of its items is gone (a roll-back took it). False when
    the backups could not be made the kept version (they are then left where they are). */
bool adopt(const File& backupDir, const File& keepDir, const KeptVersion& record, const File& workFolder);

/** Makes keepDir hold no kept version any more: it is renamed into workFolder, whose removal takes
    it. Safe to repeat; true when nothing is kept there afterwards. */
bool drop(const File& keepDir, const File& workFolder);

/** Removes a product's kept version at once: it is renamed into a work folder first, so that it
    is either all there or all gone. Nothing kept is fine. */
Result remove(const String& productId);

/** Checks every kept item before anything moves: present, and each bundle's signature valid with
    the same check a download's bundles pass. Fails with a sentence naming the first bad item. Runs
    the signature tool once per bundle; once cancel is cancelled it stops at once and fails with
    "Cancelled.". */
Result verify(const KeptVersion& kept, const CancelToken& cancel = {});

/** The plan that puts the kept version back: every installed item of current not among the kept
    ones removed, every kept item installed from the kept folder to where it was; what it displaces
    (the installed version) becomes the kept one, recorded as current's version. backupDir is the
    plan's backup folder in its work folder. */
InstallPlan rollBackPlan(const KeptVersion& kept, const Store::Receipt& current, const File& backupDir);

/** Fails with a sentence naming the folder when the plan's moves between file systems (into a
    destination, and of what it displaces into its backups or kept folder) would not fit. */
Result ensureSpace(const InstallPlan& plan);

/** Puts the kept version of productId back in place of current (see rollBackPlan), after verify
    and ensureSpace; works without the network. Its plan records the product's receipt in
    stateFile (none: no receipt) together with its files: the kept version, its paths and current's
    shortcuts, which the outcome holds too. On success what was installed is kept in turn; on
    failure nothing moved, the receipt is as it was and the result says why. Logs what it does as
    a roll-back, or a roll-forward when the kept version is the newer one. A cancel before the plan
    begins refuses it ("Cancelled."); a plan once begun is finished or rolled back. */
Installer::Outcome rollBack(const String& productId, const Store::Receipt& current,
                            const File& stateFile = {}, const CancelToken& cancel = {});
} // namespace lumaret::kept
