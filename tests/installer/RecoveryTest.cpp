#include "PlanFixture.h"

#include <sys/stat.h>

namespace lumaret::test
{
namespace
{
/** A plan over real bundles (files, an executable, links) applied by the helper's code in a
    process of its own (lumaret-plan-driver), which is killed between two file operations; recovery must then
   give back every destination. */
class Recovery : public PlanFixture
{
protected:
    /** Builds the scene afresh: old items in the plug-in folders, new ones staged, the plan file. */
    void setScene(bool failing)
    {
        installRoot.deleteRecursively();
        workRoot().deleteRecursively();
        bundleAt(dest("vst3/Aurora.vst3"), "1.0");
        bundleAt(dest("app/Aurora Old.app"), "0.9");
        bundleAt(dest("au/Other.component"), "other");

        work = Installer::createWorkFolder();
        const auto staged = work.getChildFile("staged");
        bundleAt(staged.getChildFile("Aurora.vst3"), "2.0");
        bundleAt(staged.getChildFile("Aurora.app"), "2.0");
        bundleAt(staged.getChildFile("Aurora.clap"), "2.0");

        InstallPlan plan;
        plan.backupDir = work.getChildFile("backup");
        plan.steps.add(step("remove", {}, dest("app/Aurora Old.app")));
        plan.steps.add(step("install", staged.getChildFile("Aurora.vst3"), dest("vst3/Aurora.vst3")));
        plan.steps.add(step("install", staged.getChildFile("Aurora.app"), dest("app/Aurora.app")));
        plan.steps.add(step("install", staged.getChildFile("Aurora.clap"), dest("clap/Sub/Aurora.clap")));
        // The failing variant displaces one more item and then finds nothing to install.
        if (failing)
            plan.steps.add(step("install", staged.getChildFile("Missing"), dest("au/Other.component")));
        planFile = work.getChildFile("plan.json");
        writePlan(planFile, plan);
    }

    /** Kills the plan's process after operation 1, 2, … in turn until it runs to its end; recovers after
        each kill and returns the destinations as recovery left them. */
    std::vector<String> killAtEveryOperation(bool failing)
    {
        std::vector<String> recovered;
        for (int operation = 1; operation < 1000; ++operation)
        {
            setScene(failing);
            const auto end = runKilledAfter(planFile, operation);
            if (end.exited)
            {
                exitCode = end.exitCode;
                finalState = destinations();
                // The work folder itself is its owner's to delete; the plan leaves nothing in it.
                for (const auto* name : {"plan.journal", "plan.lock", "backup"})
                    EXPECT_FALSE(work.getChildFile(name).exists()) << name;
                break;
            }
            EXPECT_EQ(end.signal, SIGKILL) << operation;
            EXPECT_EQ(Installer::recoverInterruptedPlans(), 1) << "after operation " << operation;
            EXPECT_TRUE(noWorkLeft()) << "after operation " << operation;
            recovered.push_back(destinations());
        }
        return recovered;
    }

    void checkFailingPlan()
    {
        setScene(true);
        const auto before = destinations();
        const auto recovered = killAtEveryOperation(true);
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(finalState, before);
        ASSERT_GT(recovered.size(), 20u);
        for (size_t i = 0; i < recovered.size(); ++i)
            EXPECT_EQ(recovered[i], before) << "killed after operation " << i + 1;
    }

    void checkWorkingPlan()
    {
        setScene(false);
        const auto before = destinations();
        const auto recovered = killAtEveryOperation(false);
        EXPECT_EQ(exitCode, 0);
        ASSERT_NE(finalState, before);
        ASSERT_GT(recovered.size(), 10u);

        // Rolled back up to the point where the plan counts as applied, applied from there on; that
        // point comes only after the last destination changed (the commit, then the clean-up).
        size_t firstApplied = recovered.size();
        for (size_t i = 0; i < recovered.size(); ++i)
            if (recovered[i] == finalState)
            {
                firstApplied = i;
                break;
            }
        for (size_t i = 0; i < recovered.size(); ++i)
            EXPECT_EQ(recovered[i], i < firstApplied ? before : finalState)
                << "killed after operation " << i + 1;
        EXPECT_GE(firstApplied, recovered.size() - 2);
    }

    File work, planFile;
    int exitCode = -1;
    String finalState;
};

TEST_F(Recovery, KilledWorkingPlanIsRolledBackUntilItWasCommitted)
{
    checkWorkingPlan();
}

TEST_F(Recovery, KilledFailingPlanIsRolledBackEvenInTheMiddleOfItsOwnRollBack)
{
    checkFailingPlan();
}

TEST_F(Recovery, KilledPlansAcrossFileSystemsAreRolledBackFromCopies)
{
    // The work area on a file system of its own: every move fails and a copy takes its place.
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.separateFileSystem(lumaretData);
            struct stat work, destination;
            ASSERT_EQ(stat(lumaretData.getFullPathName().toRawUTF8(), &work), 0);
            ASSERT_EQ(stat(installRoot.getFullPathName().toRawUTF8(), &destination), 0);
            ASSERT_NE(work.st_dev, destination.st_dev);
            checkWorkingPlan();
            checkFailingPlan();
        });
}

TEST_F(Recovery, PlanOfARunningProcessIsLeftAloneUntilItDies)
{
    setScene(false);
    const auto before = destinations();
    const auto pid = startDriver(planFile, "--stop-after", "8");
    ASSERT_TRUE(waitForChild(pid, true).stopped);

    const auto halfway = destinations();
    EXPECT_NE(halfway, before);
    EXPECT_EQ(Installer::recoverInterruptedPlans(), 0);
    EXPECT_EQ(destinations(), halfway);
    EXPECT_TRUE(work.getChildFile("plan.journal").existsAsFile());

    ::kill(pid, SIGKILL);
    EXPECT_EQ(waitForChild(pid).signal, SIGKILL);
    EXPECT_EQ(Installer::recoverInterruptedPlans(), 1);
    EXPECT_EQ(destinations(), before);
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(Recovery, NextPlanApplicationFirstRecoversWhatADeadOneLeft)
{
    setScene(false);
    const auto before = destinations();
    EXPECT_EQ(runKilledAfter(planFile, 9).signal, SIGKILL);
    ASSERT_NE(destinations(), before);

    InstallPlan other;
    other.backupDir = Installer::createWorkFolder().getChildFile("backup");
    other.steps.add(step("remove", {}, dest("vst3/Nothing.vst3")));
    EXPECT_TRUE(Installer::runPlan(other).wasOk());
    EXPECT_EQ(destinations(), before);
    EXPECT_FALSE(work.exists());
}

TEST_F(Recovery, JournalThatPointsOutsideThePlugInFoldersIsNotActedOn)
{
    // A journal planted in the data folder must not make recovery (perhaps with more rights than
    // its author) delete or replace anything outside the plug-in folders.
    const auto outside = temp / "outside";
    writeText(outside.getChildFile("keep.txt"), "precious");
    bundleAt(dest("vst3/A.vst3"), "installed");
    const auto planted = workRoot().getChildFile("planted");
    writeText(planted.getChildFile("backup/1-keep.txt"), "replacement");
    // Folders whose names only begin like the install root's and the planted work folder's.
    const File besideRoot(installRoot.getFullPathName() + "x");
    writeText(besideRoot.getChildFile("keep.txt"), "precious");
    const File besidePlanted(planted.getFullPathName() + "x");
    writeText(besidePlanted.getChildFile("backup/1-keep.txt"), "replacement");
    const auto everything = [&] {
        return destinations() + treeOf(outside) + treeOf(planted) + treeOf(besideRoot) +
               treeOf(besidePlanted);
    };
    const auto before = everything();

    const auto journal = [&](const String& target, const String& backupName, const File& backupDir = File())
    {
        const auto backups = backupDir == File() ? planted.getChildFile("backup") : backupDir;
        return "{\"backupDir\": " + juce::JSON::toString(backups.getFullPathName()) +
               ", \"committed\": false, \"steps\": [{\"to\": " + juce::JSON::toString(target) +
               ", \"backup\": " + juce::JSON::toString(backupName) + ", \"phase\": \"backedUp\"}]}";
    };
    const String journals[] = {
        journal(outside.getChildFile("keep.txt").getFullPathName(), "1-keep.txt"),
        journal(dest("vst3/A.vst3").getFullPathName(), "../../../outside/keep.txt"),
        journal(dest("vst3/A.vst3").getFullPathName() + "/../../../outside/keep.txt", "1-keep.txt"),
        journal(besideRoot.getChildFile("keep.txt").getFullPathName(), "1-keep.txt"),
        journal(dest("vst3/A.vst3").getFullPathName(), "1-keep.txt", besidePlanted.getChildFile("backup")),
    };
    for (const auto& text : journals)
    {
        writeText(planted.getChildFile("plan.journal"), text);
        EXPECT_EQ(Installer::recoverInterruptedPlans(), 0) << text;
        planted.getChildFile("plan.journal").deleteFile();
        planted.getChildFile("plan.lock").deleteFile();
        EXPECT_EQ(everything(), before) << text;
    }
}
} // namespace
} // namespace lumaret::test
