#pragma once

#include "core/Api.h"
#include "core/Catalogue.h"
#include "installer/InstallProgress.h"

// Installer is a namespace split over one header per unit (Staging.h, PlanApplication.h,
// WorkFolder.h, Uninstall.h, InstalledVersion.h, PlanJournal.h), each beside the file that
// implements it. Every function works on the disk (and install on the network) and blocks until
// done: call it from a worker thread, never the message thread. Any number may run at the same
// time; plans that touch the same item are not guarded against each other, which the caller's
// flows avoid.
namespace lumaret::Installer
{
/** What an install did: its result, and on success what a receipt records. */
struct Outcome
{
    Result result = Result::ok();
    String version;
    StringArray paths;
    StringArray shortcuts;
    /** On success, whether the state file holds the receipt its plan recorded (see applyPlan). */
    bool recorded = false;
};

/** Where an install records its product's receipt as part of its plan: the state file (none: no
    receipt is recorded), and what the receipt lists besides the items installed (what an earlier
    install leaves in place). */
struct Recording
{
    File stateFile;
    StringArray alsoInstalled;
};

/** Downloads the release's package from url, checks its size, SHA-256 and the signature of
    every bundle, and installs its components as one plan: on success the outcome holds the
    version and the installed paths for a receipt; on failure its result says why and the
    destinations are as before. Blocks on the download, the tools
    and the disk. With a product id, a download that breaks off is kept in the data folder and
    continued by the next install of the same release (the failure then says so: "… The download
    stopped at 58%. Trying again continues from there."); without one it starts over each time.
    Download reports are passed on at each new tenth of a percent and at least every 100 ms
    while bytes arrive. Once cancel is cancelled the install fails with "Cancelled." within
    about a tenth of a second at any stage before its plan (a download keeps what arrived, to
    be continued); a plan already begun is finished or rolled back first.
    With a product id and keepVersion, the version being replaced, what the plan displaces is kept
    as the product's previous version instead of deleted (see KeptVersion.h). With a product id and
    a recording's state file, the plan records the product's receipt (the version, the paths and
    shortcuts installed, then the recording's other paths) together with its files.
    With a delta offered from the installed version, the delta is downloaded in place of the package
    (kept and continued like it, reported with the package's size beside its own) and the
    components' items are built from it and the installed copy (see DeltaBuild.h); their checks and
    plan are then a full install's. An installed copy that differs from what the delta expects, a
    delta that arrives damaged or doesn't apply, or one the server doesn't give, falls back to the
    full package in the same call, with a line in the log; only a cancel or a delta download that
    broke off after some bytes (kept, to be continued) ends the install. */
Outcome install(const Api& api, const String& url, const Release& release, const InstallProgress& progress,
                const String& productId = {}, const String& keepVersion = {}, const CancelToken& cancel = {},
                const Recording& recording = {}, const std::optional<DeltaOffer>& delta = std::nullopt);
} // namespace lumaret::Installer
