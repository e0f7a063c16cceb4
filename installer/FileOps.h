#pragma once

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

/** Replaces a file's content with the text as UTF-8, durably and at once: a temporary file beside
    it (mode 0600), fsynced, renamed over it, its folder fsynced. False when it failed, with the
    old content left in place. */
bool writeDurably(const File& file, const String& text);

/** Makes a folder's entries durable (after a rename into or out of it). */
void syncFolder(const File& folder);

/** Makes a copied item durable: every file and folder in it. */
void syncTree(const File& item);

/** An exclusive flock on the file (created if missing, never through a link), taken without
    waiting; the open descriptor, or -1 when someone else holds it or the file is no longer at its
    path once locked (a folder removed meanwhile). Closing the descriptor frees it. */
int tryLock(const File& lockFile);
} // namespace lumaret::fileops
