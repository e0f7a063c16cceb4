#pragma once

#include "core/AtomicFile.h"
#include "core/Juce.h"

/** File-system primitives for plan application. Unlike the framework's helpers they never follow
    symbolic links, keep links as links and keep permission bits when copying. */
namespace lumaret::fileops
{
/** True when something is at the path, a dangling symbolic link included. */
bool isPresent(const File& item);

/** Renames an item; fails (rather than replacing) when the target is already taken. */
bool move(const File& from, const File& to);

/** Copies a file, a link or a whole folder to a target that must not exist yet. */
bool copy(const File& from, const File& to);

/** Deletes an item with everything in it; true when nothing is left at the path. */
bool remove(const File& item);

/** Makes a copied item durable: every file and folder in it. */
void syncTree(const File& item);

/** An exclusive flock on the file (created if missing, never through a link), taken without
    waiting; the open descriptor, or -1 when someone else holds it or the file is no longer at its
    path once locked (a folder removed meanwhile). Closing the descriptor frees it. */
int tryLock(const File& lockFile);
} // namespace lumaret::fileops
