#pragma once

#include "core/Catalogue.h"
#include "flows/Session.h"
#include "installer/InstallProgress.h"

#include <string>

// What the interface asks of the manager. Each function works on the network and the disk and
// returns only when done: call it from a worker thread, never the message thread. See Session.h for
// what may run at the same time on one session.
namespace lumaret::flows
{
/** Asks the server for the customer's library and tells, for each product, what is installed here.
    Every answer's library is remembered in session.library. Never fails as such: offline (no
    answer, or an error) the snapshot has online false and the reason in error; so has an answer
    that isn't a library of the right types (unreadable then set), which changes nothing kept,
    neither the remembered library nor the kept downloads. Offline, the snapshot's products are
    the remembered library's (names, order and releases as the server last gave them, which may
    not be the newest any more), then those only receipts name (by id), each with what is on disk. Blocks on
   the request (its time-outs) and the disk; returns within moments of session.stopAll being cancelled.
   With `listed`, an answer's body is handed back there (empty offline) instead of being
   remembered here, so that the caller can show the list first and remember it with
   rememberLibrary after. */
Snapshot refresh(Session& session, std::string* listed = nullptr);

/** Remembers the products of a library answer's body (as refresh hands it back) in
    session.library, which refresh reads while offline. Blocks on the disk. */
void rememberLibrary(Session& session, std::string answer);

/** Installs the latest release of product id: asks the server for its download, installs the
    components of the kinds chosen in the session's settings (see componentsToInstall and
    Installer::install) and records the receipt in the state file. A release of only unchosen kinds
    fails before its download (noChosenFormatsMessage). What the earlier receipt lists of kinds no
    longer chosen is then removed, as a plan of its own: should that fail, the new version stays
    installed, the receipt keeps those items and the result says so. On any other failure the result holds a
   sentence for the user and nothing was changed or recorded; an install whose receipt could not be saved
   fails too, with the files in place. An update keeps the version it replaces (see KeptVersions.h), unless
   that copy fails the installation check: then the earlier kept version stays as it was. Also the interface's
   "Repair": installing the installed version again puts every component back and leaves the kept version
    alone. Once cancel or session.stopAll is cancelled, at whatever stage and whatever the network
    does, it fails with "Cancelled." within about a tenth of a second; a download keeps what
    arrived for the next install, and a plan already begun is finished or rolled back first.
    Preparing is reported before anything else, so that a stop can be offered from the start. */
Result install(Session& session, const String& id, const InstallProgress& progress,
               const CancelToken& cancel = {});

/** Removes everything the receipt of product id lists, then the receipt and the product's kept
    version (see KeptVersions.h). Fails, changing nothing, when there is no receipt or an item could
    not be removed (all are then put back). */
Result uninstall(Session& session, const String& id);
} // namespace lumaret::flows
