#pragma once

#include "flows/Session.h"
#include "installer/InstallationCheck.h"

#include <optional>

// The "•••" menu's operations on what is installed: going back to the version an update replaced
// (and forward again), and checking what is on disk against the receipt. Like the install flows,
// each works on the disk and returns only when done: call it from a worker thread, one operation
// per product at a time. A repair is a plain flows::install of the product: it installs the
// current release again, resume and all, and leaves the kept version as it is.
namespace lumaret::flows
{
/** The version an update of product id replaced and that is kept for going back to. */
struct KeptVersionInfo
{
    String version;
    int64 bytesOnDisk = 0; // what removing it would free
    bool newer = false;    // newer than the installed version: the menu offers to roll forward
    juce::Time keptAt;
    bool unreadable = false; // its record can't be read: it can't be put back, only removed
};

/** The kept version of product id, or nothing when none is kept. Reads its record and, when
    measure holds, adds up the sizes of its bundles on disk (a walk of their files; 0 otherwise);
    needs no network. A kept folder whose record is damaged or missing is unreadable (no version;
    what it takes on disk is its whole folder's), and is left as it is. */
std::optional<KeptVersionInfo> keptVersion(Session& session, const String& id, bool measure = true);

/** Puts the kept version of product id back in place of the installed one, which is kept in its
    stead (so the next call goes forward again), and records it as the receipt. Every kept bundle's
    signature is checked before anything moves; a kept copy that changed is refused, and so is any
    failure, with a sentence for the user and nothing changed. Works offline. Fails when the
    product has no receipt or nothing is kept. Once session.stopAll is cancelled it fails with
    "Cancelled." within moments, unless its plan has begun (that is finished or rolled back). */
Result rollBack(Session& session, const String& id);

/** Deletes the kept version of product id, all at once, readable or not; nothing kept is fine.
    Logs it. */
Result removeKeptVersion(Session& session, const String& id);

/** Compares what is on disk with the receipt of product id (see InstallationCheck::of): reads
    the files and checks each bundle's signature, so it runs only when asked for, never in a
    refresh. Without a receipt the check is not recorded and says so. Returns within moments of
    session.stopAll being cancelled, marked stopped. Logs its verdict. */
InstallationCheck checkInstallation(Session& session, const String& id);
} // namespace lumaret::flows
