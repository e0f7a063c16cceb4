#pragma once

#include "core/CancelToken.h"
#include "core/Catalogue.h"

#include <map>

namespace lumaret::Installer
{
/** How building a release's bundles from a delta ended. */
struct DeltaBuild
{
    enum class Verdict
    {
        built,   // every component's item is in the staged folder, every file's digest checked
        differs, // the installed copy is not what the delta was made from
        damaged, // the delta can't be read, a patch doesn't apply, or a result has another digest
        cancelled
    };
    Verdict verdict = Verdict::damaged;
    String why; // for the log, when not built
};

/** The resulting file sizes a delta's build writes for these components, by path in the package
    (what the unpacked package's sizes are for a full install); fails when the delta can't be read. */
Result deltaSizes(const File& deltaFile, const Release& release, std::map<String, int64>& sizes);

/** Builds the items of release's components into stagedFolder (as unpacking the release's package
    would put them there, modes and links included) from the delta file and the installed copy
    of installedVersion: each component's installed item is where its destination is. The delta
    must be from installedVersion to release (its version and package digest); every installed file
    it takes is checked by its SHA-256 as it is read, and every file built by its own. Touches
    nothing outside stagedFolder; what it leaves there on failure is the caller's to remove. Each
    entry made counts as a file operation for Installer::observeOperations. */
DeltaBuild buildFromDelta(const File& deltaFile, const Release& release, const String& installedVersion,
                          const File& stagedFolder, const CancelToken& cancel = {});
} // namespace lumaret::Installer
