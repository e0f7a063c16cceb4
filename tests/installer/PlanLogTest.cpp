/*
 * Runs plans that fail, are killed or are refused, then searches the current log file for the
 * lines they should have left. Plans are applied in this process, through the driver or by the
 * helper, so some of the lines come from a child process. Each test works in the work folder made
 * by PlanWorkFixture, whose name identifies the plan in the log.
 */
#include "PlanFixture.h"

#include "core/Log.h"

namespace lumaret::test
{
namespace
{
/** What plans, recoveries and the helper mode leave in the log for support. */
class PlanLog : public PlanWorkFixture
{
protected:
    static String logText() { return readText(log::currentFile()); }

    // Looks for each text anywhere in the log, so neither the order nor the number of occurrences
    // is checked.
    void expectInLog(const StringArray& expected) const
    {
        const auto text = logText();
        for (const auto& line : expected)
            EXPECT_TRUE(text.contains(line)) << line << "\n" << text;
    }
};

TEST_F(PlanLog, EveryStepAndTheRollBackAfterAFailureAreLogged)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    bundleAt(staged.getChildFile("A.vst3"), "new");
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
    // Nothing is staged under this name, so the plan fails here, after A.vst3 was already
    // replaced, and has something to roll back.
    plan.steps.add(step("install", staged.getChildFile("missing.clap"), dest("clap/B.clap")));

    ASSERT_FALSE(Installer::applyPlan(plan, false).wasOk());

    const auto name = "Plan " + work.getFileName();
    expectInLog(
        {name + ": 2 steps", name + ": install " + dest("vst3/A.vst3").getFullPathName(),
         name + ": install " + dest("clap/B.clap").getFullPathName(),
         name + ": step failed, rolling back: Couldn't install to " + dest("clap/B.clap").getFullPathName(),
         name + ": rolled back"});
}

TEST_F(PlanLog, ARecoveredPlanIsLogged)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    bundleAt(staged.getChildFile("A.vst3"), "new");
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
    const auto planFile = work.getChildFile("plan.json");
    writePlan(planFile, plan);

    // Killed after its first file operation, the driver can't roll back itself and leaves that to
    // the recovery.
    ASSERT_EQ(runKilledAfter(planFile, 1).signal, SIGKILL);
    ASSERT_EQ(Installer::recoverInterruptedPlans(), 1);

    expectInLog({"Recovery: rolled back interrupted plan " + work.getFileName()});
}

TEST_F(PlanLog, TheHelperModeLogsItsStartItsRefusalAndItsEnd)
{
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), temp / "outside/A.vst3"));
    const auto planFile = temp / "plan.json";
    writePlan(planFile, plan);

    EXPECT_EQ(runHelper(planFile).exitCode, 1);

    // The text stops after "Refused: ", which leaves the reason open.
    expectInLog({"started in helper mode for " + planFile.getFullPathName(),
                 "ERROR Plan refused in helper mode: Refused: ", "Helper mode ended with status 1"});
}
} // namespace
} // namespace lumaret::test
