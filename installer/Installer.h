#pragma once

#include "core/Api.h"
#include "core/Store.h"
#include "installer/InstallPlan.h"

#include <functional>

namespace lumaret
{
/** Stage name and fraction (0..1, or -1 for no measure); answer false to stop. */
using InstallProgress = std::function<bool(const String& stage, double fraction)>;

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

    static Outcome install(const Api& api, const String& url, const Release& release,
                           const InstallProgress& progress);

    static Result runPlan(const InstallPlan& plan);
    static Result applyPlan(const InstallPlan& plan, bool helperMode);
    static int applyPlanFile(const File& planFile);
    static Result uninstall(const Store::Receipt& receipt);

    static String installedVersion(const Store::Receipt* receipt, const Release* release);

    /** A new, empty work folder: "work"/<uuid> inside the data folder, held by this process until
        removeWorkFolder or releaseWorkFolder, so that no recovery takes it meanwhile. */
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
};
} // namespace lumaret
