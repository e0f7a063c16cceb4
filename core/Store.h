#pragma once

#include "core/Juce.h"

#include <map>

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

private:
    // Set once a copy of the damaged file is kept; save() tries again until it is.
    mutable bool damageKept = false;
};
} // namespace lumaret
