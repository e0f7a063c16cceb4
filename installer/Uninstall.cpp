#include "installer/Uninstall.h"

#include "core/Platform.h"
#include "installer/FileOps.h"
#include "installer/PlanApplication.h"
#include "installer/Reasons.h"
#include "installer/WorkFolder.h"

namespace lumaret
{
Result Installer::uninstall(const Store::Receipt& receipt, const ReceiptChange& change, bool* recorded)
{
    InstallPlan plan;
    auto addRemovals = [&plan](const StringArray& paths)
    {
        for (const auto& path : paths)
            if (File::isAbsolutePath(path) && fileops::isPresent(File(path)))
                plan.steps.add({InstallPlan::Step::Action::remove, File(), File(path)});
    };
    addRemovals(receipt.shortcuts);
    addRemovals(receipt.paths);

    plan.receipt = change;
    // Everything already gone by hand: nothing to remove and no work folder to make for it, but
    // the receipt changes all the same.
    if (plan.steps.isEmpty())
        return runPlan(plan, recorded);

    const auto work = createWorkFolder();
    if (work == File())
        return Result::fail(
            say(reasons::couldNotCreate, {platform::dataDirectory().getChildFile("work").getFullPathName()}));
    plan.backupDir = work.getChildFile("backup");
    const auto result = runPlan(plan, recorded);
    settleWorkFolder(work);
    return result;
}
} // namespace lumaret
