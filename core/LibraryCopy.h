#pragma once

#include "core/Juce.h"

// The library as the server last listed it, kept in the data folder so that the manager can show
// the customer's products by name while it is offline. Receipts, not this copy, say what is
// installed.
namespace lumaret
{
/** The copy in one file ("library.json"). The file is read once, at the first load or save; after
    that the copy knows what the file holds and writes only a library that differs. Any number of
    threads may use one at once. */
class LibraryCopy
{
public:
    explicit LibraryCopy(const File& file);

    /** Keeps products (the "products" array of a library answer, in its order; anything else counts
        as an empty library) in the file, all or nothing like the state file, unless the file
        already holds the same. False when it could not, the old copy then unchanged; a file found
        damaged is replaced only once it is kept beside itself ("library.json.damaged"). Blocks on
        the disk. */
    bool save(const var& products);

    /** The products last kept, in their order, without entries that have no product id; an empty
        array when the file is missing or damaged (never an error). Blocks on the disk. */
    juce::Array<var> load();

    /** Whether the file was damaged when it was read (see damaged::keep): there but not a copy of
        a library in this format. */
    bool damaged() const;

    const File file;

private:
    /** Reads the file the first time; the lock is held. */
    void readOnce();

    juce::CriticalSection mutable lock;
    bool read = false;
    // Damaged when read (which stays said), until a save replaced it.
    bool foundDamaged = false, stillDamaged = false, damageKept = false;
    // The "products" array the file holds.
    var inFile;
};
} // namespace lumaret
