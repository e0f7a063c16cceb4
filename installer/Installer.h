#pragma once

#include "core/Api.h"
#include "core/Catalogue.h"
#include "core/Store.h"
#include "installer/InstallPlan.h"
#include "installer/InstallProgress.h"

#include <functional>

// Every function here works on the disk (and install on the network) and blocks until done: call
// it from a worker thread, never the message thread. Any number may run at the same time; plans
// that touch the same item are not guarded against each other, which the caller's flows avoid.
namespace lumaret
{
class Installer
{
public:
    struct Outcome
    {
        Result result = Result::ok();
        String version;
        StringArray paths;
        StringArray shortcuts;
    };

    /** Downloads the release's package from url, checks its size, SHA-256 and the signature of
        every bundle, and installs its components as one plan: on success the outcome holds the
        version and the installed paths for a receipt; on failure (or when progress answers false)
        its result says why and the destinations are as before. Blocks on the download, the tools
        and the disk. With a product id, a download that breaks off is kept in the data folder and
        continued by the next install of the same release; without one it starts over each time.
        With a product id and keepVersion, the version being replaced, what the plan displaces is
        kept as the product's previous version instead of deleted (see KeptVersion.h). */
    static Outcome install(const Api& api, const String& url, const Release& release,
                           const InstallProgress& progress, const String& productId = {},
                           const String& keepVersion = {});

    /** Applies a plan in this process after checking that every destination's folder is writable;
        on failure everything is rolled back and the result says which item failed (and where a
        backup that could not be put back is kept). */
    static Result runPlan(const InstallPlan& plan);

    /** Applies a plan step by step with a journal and backups, rolling back on the first failing
        step; helperMode first refuses plans that reach outside the work area and the plug-in and
        application folders. Recovers interrupted plans first. */
    static Result applyPlan(const InstallPlan& plan, bool helperMode);

    /** The helper mode (`--apply-plan`): applies a saved plan in helper mode, writes the failure
        text (empty on success) to "<plan>.json.result" and returns the exit status, 0 or 1. */
    static int applyPlanFile(const File& planFile);

    /** Removes what a receipt lists (shortcuts, then paths) as one plan, so that a failure puts
        everything back; items already gone are fine. */
    static Result uninstall(const Store::Receipt& receipt);

    /** The version installed on this computer: the receipt's when all its paths exist, else the
        version read from the first of the release's destinations that exists ("0.0.0" when it
        names none), else empty. Either argument may be null. */
    static String installedVersion(const Store::Receipt* receipt, const Release* release);

    /** A new, empty work folder: "work"/<uuid> inside the data folder, held by this process until
        removeWorkFolder or releaseWorkFolder, so that no recovery takes it meanwhile; the empty
        file on failure. */
    static File createWorkFolder();

    /** Removes a work folder of this process with everything in it, then lets go of it. */
    static void removeWorkFolder(const File& folder);

    /** Lets go of a work folder of this process and leaves it where it is. */
    static void releaseWorkFolder(const File& folder);

    /** Rolls back every plan that a process which has since died left half-applied, then removes
        its work folder; also removes every work folder left by a process that died before its plan
        began. Returns how many folders it cleaned up. Folders still held are left alone, and so is
        one that keeps a backup that could not be put back. */
    static int recoverInterruptedPlans();

    /** Installs what is called after each file operation of every plan application and roll-back
        in this process, on the thread doing it (a program that must interrupt a plan at an exact
        point installs one). None by default; install it before any plan runs, not while they do. */
    static void observeOperations(std::function<void()> observer);
};
} // namespace lumaret
