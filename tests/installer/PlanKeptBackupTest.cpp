#include "PlanFixture.h"

namespace lumaret::test
{
namespace
{
using PlanKeptBackup = PlanFixture;

TEST_F(PlanKeptBackup, BackupThatCannotBePutBackStaysAndTheMessageSaysWhere)
{
    const auto target = installRoot.getChildFile("vst3/A.vst3");
    const auto old = treeOf(bundleAt(target, "old"));
    const auto work = Installer::createWorkFolder();
    const auto fresh = treeOf(bundleAt(work.getChildFile("staged/A.vst3"), "new"));
    const auto missingTarget = installRoot.getChildFile("clap/B.clap");

    InstallPlan plan;
    plan.backupDir = work.getChildFile("backup");
    plan.steps.add(step("install", work.getChildFile("staged/A.vst3"), target));
    plan.steps.add(step("install", work.getChildFile("staged/Missing"), missingTarget));
    const auto planFile = work.getChildFile("plan.json");
    writePlan(planFile, plan);

    // The plan's process stops after every file operation; once the new bundle is in place its folder
    // becomes read-only, so the roll-back can neither delete the new bundle nor put the old back.
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            const auto pid = startDriver(planFile, "--stop-after", "every");
            bool locked = false;
            ChildEnd end;
            while ((end = waitForChild(pid, true)).stopped)
            {
                if (!locked && treeOf(target) == fresh)
                {
                    mounts.readOnly(target.getParentDirectory());
                    locked = true;
                }
                ::kill(pid, SIGCONT);
            }
            EXPECT_TRUE(locked);
            EXPECT_EQ(end.exitCode, 1);
        });

    const auto kept = plan.backupDir.getChildFile("1-A.vst3");
    EXPECT_EQ(planFile.withFileExtension(".json.result").loadFileAsString(),
              "Couldn't install to " + missingTarget.getFullPathName() + ". The previous A.vst3 is kept at " +
                  kept.getFullPathName() + ".");
    EXPECT_EQ(treeOf(kept), old);
    EXPECT_EQ(treeOf(target), fresh);

    // Nothing automatic touches the only copy afterwards.
    EXPECT_EQ(Installer::recoverInterruptedPlans(), 0);
    EXPECT_EQ(treeOf(kept), old);

    // Nor the next start's recovery, once the manager that made the work folder has let go of it.
    Installer::releaseWorkFolder(work);
    EXPECT_EQ(Installer::recoverInterruptedPlans(), 0);
    EXPECT_EQ(treeOf(kept), old);
}
} // namespace
} // namespace lumaret::test
