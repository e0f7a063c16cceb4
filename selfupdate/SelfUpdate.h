#pragma once

#include "core/Api.h"

#include <functional>

// The manager replacing its own bundle with a newer one from the server, and reopening itself.
// Nothing here runs on its own thread: update() and teamOf() wait for the network and for tools,
// so call them from a worker thread, never the message thread.
namespace lumaret::selfupdate
{
/** How far an update is (0..1, or -1 for no measure), on the updating thread. An update is stopped
    only by its CancelToken. */
using Progress = std::function<void(double fraction)>;

/** The running copy: the <name>.app bundle around this executable, or the executable itself when
    it does not run inside one. */
File currentApp();

/** Why this copy cannot replace itself (not a bundle, translocated, its folder or itself not
    writable) as a sentence for the user; empty when it can. Tries a write next to the bundle. */
String whyNot();

/** Downloads the manager's package for this platform, checks its size and SHA-256 against the
    announcement, that it holds Lumaret of that version signed by the running copy's team, then
    swaps the bundles. On failure the result says why and the running copy is unchanged, or the
    message says where the only copy now is. Blocks on the download and on the tools (minutes at
    worst), but once cancel is cancelled it returns within about a tenth of a second, before the
    swap (as isCancellation, or "Cancelled." during the download); a swap already begun is
    finished or undone first. */
Result update(const Api& api, const String& version, const String& sha256, int64 size,
              const Progress& progress, const CancelToken& cancel = {});

/** Starts, in the background, a command that waits for this process to end and then opens the
    running copy again; does nothing when LUMARET_NO_RELAUNCH is set. Returns at once. */
void relaunchAfterExit();

/** The team that signed the bundle, as codesign reports it; empty when unsigned, unknown or when
    the tool fails. Blocks on the tool (up to 30 s). */
String teamOf(const File& bundle);

/** Whether update() ended because its token was cancelled after the download: a failure without a
    message of its own (a cancel during the download ends with "Cancelled."). The
    framework cannot hold an empty failure text (Result::fail ("") reads "Unknown Error"), so test
    with this rather than for an empty text. */
bool isCancellation(const Result& result);
} // namespace lumaret::selfupdate
