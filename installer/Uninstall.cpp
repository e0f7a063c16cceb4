#include "installer/Uninstall.h"

#include "core/Platform.h"
#include "installer/FileOps.h"
#include "installer/PlanApplication.h"
#include "installer/WorkFolder.h"

namespace lumaret
{
Result Installer::uninstall(const Store::Receipt& receipt)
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

    // Everything already gone by hand: nothing to do, and nothing to create for it.
    if (plan.steps.isEmpty())
        return Result::ok();

    const auto work = createWorkFolder();
    if (work == File())
        return Result::fail("Couldn't create " +
                            platform::dataDirectory().getChildFile("work").getFullPathName() + ".");
    plan.backupDir = work.getChildFile("backup");

    const auto result = runPlan(plan);
    // A backup that roll-back could not put back is the only copy left: its folder stays.
    if (fileops::isPresent(plan.backupDir.getChildFile("local")))
        releaseWorkFolder(work);
    else
        removeWorkFolder(work);
    return result;
}
} // namespace lumaret
