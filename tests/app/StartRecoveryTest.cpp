/*
 * Checks that starting the manager undoes an install plan whose process was killed halfway. The
 * test records the destinations, runs a one-step plan until it is killed, then starts the real
 * program and compares the destinations with the record. The work folder ties the stages together:
 * it holds the staged bundle, the backup and the plan, and its disappearance signals that recovery
 * is done.
 */
#include "installer/PlanFixture.h"

#include <csignal>

namespace lumaret::test
{
namespace
{
class StartRecovery : public PlanFixture
{
protected:
    StartRecovery() : runtime("XDG_RUNTIME_DIR", (temp / "run").getFullPathName()) {}

    ScopedEnv runtime;
};

TEST_F(StartRecovery, ManagerStartPutsBackWhatADeadHelperDisplaced)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no display: the test launcher starts one for this test";

    const auto target = installRoot.getChildFile("vst3/Aurora.vst3");
    bundleAt(target, "old");
    const auto before = destinations();

    const auto work = Installer::createWorkFolder();
    const auto staged = bundleAt(work.getChildFile("staged/Aurora.vst3"), "new");
    InstallPlan plan;
    plan.backupDir = work.getChildFile("backup");
    plan.steps.add(step("install", staged, target));
    const auto planFile = work.getChildFile("plan.json");
    writePlan(planFile, plan);

    // The plan's process dies right after moving the old bundle aside: only the backup holds it now.
    ASSERT_EQ(runKilledAfter(planFile, 2).signal, SIGKILL);
    // Without this check, a kill that came before the move would let the final comparison pass
    // with nothing recovered.
    ASSERT_NE(destinations(), before);

    juce::ChildProcess manager;
    ASSERT_TRUE(manager.start(lumaretBinary().getFullPathName(), 0));
    // Waits at most 500 x 20 ms = 10 s; running out of time shows up in the expectations after the
    // kill.
    for (int i = 0; i < 500 && !noWorkLeft(); ++i)
        juce::Thread::sleep(20);
    manager.kill();

    EXPECT_TRUE(noWorkLeft());
    EXPECT_EQ(destinations(), before);
    // The start and the recovery are in the log for support.
    const auto logged = readText(dataDir.getChildFile("Logs/Lumaret.log"));
    EXPECT_TRUE(logged.contains(" started (mac, arm64), data folder " + dataDir.getFullPathName())) << logged;
    EXPECT_TRUE(logged.contains("Recovery: rolled back interrupted plan " + work.getFileName())) << logged;
}
} // namespace
} // namespace lumaret::test
