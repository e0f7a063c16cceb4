#pragma once

#include "installer/InstallPlan.h"
#include "installer/Staging.h"

namespace lumaret
{
/** The item a package names by a relative path inside the unpacked folder: empty unless it
    exists, stays inside that folder once both are made canonical, and neither is nor passes
    through a symbolic link. */
File stagedItem(const File& stagedFolder, const String& source);

/** The item named `name` beside `destination`, or the empty file when the name is not a plain
    file name (a path, "..", "~…") and would point somewhere else. */
File replacedSibling(const File& destination, const String& name);

/** Checks one component of the unpacked package (presence, destination, seal) and appends its
    steps to the plan and its destination to the outcome; fails with the message for the user. */
Result planComponent(const Component& component, const File& stagedFolder, InstallPlan& plan,
                     Installer::Outcome& outcome);

/** Deletes a folder and everything in it without following links, making read-only folders
    inside writable first so that nothing stays behind. */
void removeTree(const File& folder);
} // namespace lumaret
