#pragma once

#include "core/Api.h"
#include "core/CancelToken.h"
#include "core/LibraryCopy.h"
#include "core/Settings.h"
#include "core/Store.h"

#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace lumaret
{
/** The shared state of one running manager: the server client, the receipts and their lock.

    One session serves every worker at once: refreshes, installs and uninstalls of different
    products and the manager's own update (through api) may all run at the same time, each on a
    thread of its own. api never changes and needs no lock. lock guards store, the receipts in
    memory and the writes of the state file: hold it for every read or change of store, and never
    across a download or a plan. Two operations on the same product at once are not guarded
    against: the caller keeps to one per product. */
struct Session
{
    Api api;
    Store store;
    Settings settings;
    juce::CriticalSection lock;
    /** Cancelled to stop every job of this session at once (the window closing): every flow
        watches it besides its own token, so that all of them return within about a tenth of a
        second (an install whose plan has begun finishes or rolls back first). */
    CancelToken stopAll;
    /** The library as the server last listed it ("library.json" beside the state file), shown
        while offline. */
    LibraryCopy library;

    /** A file of ours found damaged, and kept beside itself (see damaged::keep). */
    struct DamagedFile
    {
        enum class Kind
        {
            receipts,  // the state file
            settings,  // "settings.json"
            library,   // the remembered library
            keptRecord // the record of a product's kept version
        };
        Kind kind;
        String productId; // for a kept version's record
        File copy;        // where it was kept

        bool operator<(const DamagedFile& other) const
        {
            return std::tie(kind, productId) < std::tie(other.kind, other.productId);
        }
    };

    /** A client of the server at baseAddress, with the receipts loaded from stateFile (none when
        it is missing or unreadable), the remembered library beside it and the settings from
        "settings.json" beside it (the defaults when missing or damaged). */
    Session(const String& baseAddress, const File& stateFile);

    /** The receipt of product id, or nothing when none is recorded; from any thread. */
    std::optional<Store::Receipt> receipt(const String& id) const;
    /** A copy of the customer's settings as they are now; from any thread. */
    Settings currentSettings() const;
    /** Chooses exactly these kinds for this run, in memory: nothing is saved. */
    void chooseOnly(const StringArray& kinds);
    /** Remembers that a file was found damaged, to be told once (see takeDamaged). Takes the lock. */
    void noteDamaged(const DamagedFile& file);

    /** The damaged files noted and not yet taken, each once in the session's life. Takes the lock. */
    std::vector<DamagedFile> takeDamaged();

private:
    std::set<DamagedFile> noted;
    std::vector<DamagedFile> untold;
};
} // namespace lumaret
