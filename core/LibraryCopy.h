#pragma once

#include "core/Juce.h"

// The library as the server last listed it, kept in the data folder so that the manager can show
// the customer's products by name while it is offline. Receipts, not this copy, say what is
// installed.
namespace lumaret::librarycopy
{
/** Keeps products (the "products" array of a library answer, in its order; anything else counts
    as an empty library) in file, all or nothing like the state file; false when it could not,
    the old copy then unchanged. Blocks on the disk. */
bool save(const File& file, const var& products);

/** The products last kept in file, in their order; an empty array when the file is missing,
    unreadable or damaged (never an error). Blocks on the disk. */
juce::Array<var> load(const File& file);
} // namespace lumaret::librarycopy
