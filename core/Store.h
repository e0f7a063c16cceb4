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

    /** Replaces the receipts with those of the file; a missing, unreadable or malformed file
        gives none (never an error). Blocks on reading the file. */
    void load();

    /** Writes every receipt to the file, all or nothing (a temporary file renamed into place,
        readable by the user only); false when it could not, the old file then unchanged. */
    bool save() const;
};
} // namespace lumaret
