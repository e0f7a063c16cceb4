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

    /** A new, empty work folder: "work"/<uuid> inside the data folder. */
    static File createWorkFolder();

    /** Rolls back every plan that a process which has since died left half-applied, then removes
        its work folder; returns how many it cleaned up. Plans still being applied are left alone. */
    static int recoverInterruptedPlans();
};
} // namespace lumaret
