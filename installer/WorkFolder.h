#pragma once

#include "core/Juce.h"

// The work folders of installs (WorkFolder.cpp). See Staging.h for the threading of every
// Installer function.
namespace lumaret::Installer
{
/** A new, empty work folder: "work"/<uuid> inside the data folder, held by this process until
    removeWorkFolder or releaseWorkFolder, so that no recovery takes it meanwhile; the empty
    file on failure. */
File createWorkFolder();

/** Removes a work folder of this process with everything in it, then lets go of it. */
void removeWorkFolder(const File& folder);

/** Lets go of a work folder of this process and leaves it where it is. */
void releaseWorkFolder(const File& folder);

/** Once its plan has run (or never began): removes a work folder of this process, unless the plan
    left something there for later, a backup that roll-back could not put back (the only copy
    left) or a journal whose receipt is still to be written; then only lets go of it. */
void settleWorkFolder(const File& folder);
} // namespace lumaret::Installer
