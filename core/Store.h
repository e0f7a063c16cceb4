#pragma once

#include "core/Juce.h"

#include <map>
#include <optional>

namespace lumaret
{
/** The install receipts, kept in memory and in one JSON file. Not guarded: in a running manager
    the Session's lock is held around every use. */
class Store
{
public:
    struct Receipt
    {
        String version;
        StringArray paths;
        StringArray shortcuts;

        bool operator==(const Receipt& other) const
        {
            return version == other.version && paths == other.paths && shortcuts == other.shortcuts;
        }
        bool operator!=(const Receipt& other) const { return !(*this == other); }
    };

    std::map<String, Receipt> installed;
    File file;

    /** A store of no receipts, kept in stateFile; nothing is read before load(). */
    explicit Store(const File& stateFile);

    /** Replaces the receipts with those of the file; a missing file gives none. A file that is
        there but isn't a state file (damaged, cut short) gives the receipts as far as they read,
        sets damaged and is kept beside itself first (damaged::keep, "state.json.damaged"), never
        an error. Blocks on reading the file. */
    void load();

    /** Writes every receipt to the file, all or nothing (a temporary file renamed into place,
        readable by the user only); false when it could not, the old file then unchanged. After a
        load that found the file damaged, writes only once it is kept. */
    bool save() const;

    /** Whether the last load found the file damaged. */
    bool damaged = false;

    /** Sets one product's receipt in memory, or removes it when there is none. */
    void set(const String& id, const std::optional<Receipt>& receipt);

    /** Sets (or, with none, removes) one product's receipt in the file and leaves every other
        receipt as the file holds it now, written by whichever process: under an exclusive lock on
        the file's folder (writers in every thread and process take turns) it reads the file,
        changes the one entry, writes it all or nothing and syncs it to the disk. The receipts in
        memory become the file's. A missing file counts as no receipts; a damaged one, once it is
        kept beside itself, as its receipts as far as they read (see load), or as the receipts in
        memory when none do. False when it could not be written, the old
       file then unchanged (the memory changes all the same). Blocks on the lock and the disk. */
    bool record(const String& id, const std::optional<Receipt>& receipt);

private:
    /** The receipts of the file as far as they read; nothing when it is there but can't be read
        as a state file. problem says why it is damaged, if it is. */
    std::optional<std::map<String, Receipt>> read(String& problem) const;

    // Set once a copy of the damaged file is kept; save() tries again until it is.
    mutable bool damageKept = false;
};
} // namespace lumaret
