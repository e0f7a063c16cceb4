// Processes killed before the first journal write of their plan: nothing was applied, but their
// work folder (a download, an unpacked tree, a lock) must not stay behind for ever.

#include "PlanFixture.h"

#include "core/Json.h"
#include "core/Platform.h"
#include "installer/FileOps.h"
#include "support/OwnTestChild.h"
#include "support/StagingFixture.h"

#include <fstream>
#include <sstream>

namespace lumaret::test
{
namespace
{
/** True once the process waits for an flock: /proc/locks lists its blocked request with "->". */
bool waitsForALock(pid_t pid)
{
    for (int i = 0; i < 1000; ++i)
    {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
        {
            std::istringstream fields(line);
            std::string number, arrow, kind, mode, access, owner;
            if (fields >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" &&
                kind == "FLOCK" && owner == std::to_string(pid))
                return true;
        }
        juce::Thread::sleep(10);
    }
    return false;
}

bool appears(const File& file)
{
    for (int i = 0; i < 1500 && !file.exists(); ++i)
        juce::Thread::sleep(10);
    return file.exists();
}

using AbandonedPlan = PlanFixture;

TEST_F(AbandonedPlan, HelperKilledBeforeItsFirstJournalWriteLeavesNoWorkFolder)
{
    const auto target = installRoot.getChildFile("vst3/Aurora.vst3");
    bundleAt(target, "1.0");
    const auto before = destinations();

    const auto work = Installer::createWorkFolder();
    InstallPlan plan;
    plan.backupDir = work.getChildFile("backup");
    plan.steps.add(step("install", bundleAt(work.getChildFile("staged/Aurora.vst3"), "2.0"), target));
    const auto planFile = work.getChildFile("plan.json");
    writePlan(planFile, plan);
    // The manager that made the folder is gone too: nobody holds it any more.
    Installer::releaseWorkFolder(work);

    // Holding the plan's lock stops the helper right before its first journal write.
    const int planLock = fileops::tryLock(work.getChildFile("plan.lock"));
    ASSERT_GE(planLock, 0);
    const auto pid = startHelper(planFile);
    ASSERT_TRUE(waitsForALock(pid));
    EXPECT_EQ(Installer::recoverInterruptedPlans(), 0) << "a plan about to be applied is taken away";
    EXPECT_TRUE(planFile.existsAsFile());

    ::kill(pid, SIGKILL);
    EXPECT_EQ(waitForChild(pid).signal, SIGKILL);
    ::close(planLock);
    // What a kill in the middle of that first write leaves.
    writeText(work.getChildFile("plan.journal.tmp"), "{\"backupDir\": ");
    ASSERT_FALSE(work.getChildFile("plan.journal").exists());

    EXPECT_EQ(Installer::recoverInterruptedPlans(), 1);
    EXPECT_TRUE(noWorkLeft());
    EXPECT_EQ(destinations(), before);
}

TEST_F(AbandonedPlan, WorkFolderOfThisProcessStaysUntilItLetsGo)
{
    const auto work = Installer::createWorkFolder();
    writeText(work.getChildFile("package.zip"), "downloading");

    EXPECT_EQ(Installer::recoverInterruptedPlans(), 0);
    EXPECT_TRUE(work.getChildFile("package.zip").existsAsFile());

    Installer::releaseWorkFolder(work);
    EXPECT_EQ(Installer::recoverInterruptedPlans(), 1);
    EXPECT_TRUE(noWorkLeft());
}

/** Where an install run by another process is stopped, to be killed there. */
enum class Stop
{
    downloading, // in the progress report of the download, the package partly on disk
    unpacking    // while the unpacking tool runs, the unpacked tree on disk
};

/** Installs in a process of its own (this test program again, running AbandonedInstallChild), which
    is killed mid-way, as a manager that crashes or is killed would be. */
class AbandonedInstall : public StagingFixture
{
protected:
    void killMidway(Stop stop)
    {
        bundle("Nova.vst3", "2.0.0");
        const auto release = publish({component("vst3", "Nova.vst3")});
        writeText(destination("vst3", "Nova.vst3").getChildFile("Contents/version.txt"), "1.0.0");
        const auto before = describeTree(installRoot);

        // An unpacking tool that unpacks, says so and then takes its time.
        const auto tools = temp / "tools";
        writeText(tools.getChildFile("ditto"),
                  "#!/bin/sh\n\"" + helpersDir().getChildFile("ditto").getFullPathName() +
                      "\" \"$@\" || exit 1\n: > \"" + marker.getFullPathName() + "\"\nexec sleep 60\n");
        ASSERT_TRUE(tools.getChildFile("ditto").setExecutePermission(true));

        auto* description = new juce::DynamicObject();
        description->setProperty("url", url);
        description->setProperty("size", release.size);
        description->setProperty("sha256", release.sha256);
        description->setProperty("marker", marker.getFullPathName());
        description->setProperty("stopAt", stop == Stop::downloading ? "Downloading" : "");
        description->setProperty("tools", (stop == Stop::unpacking ? tools : helpersDir()).getFullPathName());
        const auto pid = startChild(juce::JSON::toString(var(description), true));
        ASSERT_GT(pid, 0);

        ASSERT_TRUE(appears(marker));
        const auto work = dataDir.getChildFile("work").findChildFiles(File::findDirectories, false);
        ASSERT_EQ(work.size(), 1);
        const auto held = stop == Stop::downloading ? work[0].getChildFile("package.zip")
                                                    : work[0].getChildFile("staged/Nova.vst3");
        ASSERT_TRUE(held.exists());
        EXPECT_EQ(Installer::recoverInterruptedPlans(), 0) << "a live install's folder was taken";
        EXPECT_TRUE(held.exists());

        ::kill(-pid, SIGKILL);
        EXPECT_EQ(waitForChild(pid).signal, SIGKILL);

        EXPECT_EQ(Installer::recoverInterruptedPlans(), 1);
        EXPECT_TRUE(noWorkLeft());
        EXPECT_EQ(describeTree(installRoot), before);
    }

    /** This program, running only the child test with the description, in a process group of its own
        (so that its unpacking tool goes with it). */
    static pid_t startChild(const String& description)
    {
        return startOwnTest({"AbandonedInstallChild.*", "LUMARET_TEST_INSTALL_CHILD", description, {}, true});
    }

    File marker = temp / "midway";
};

TEST_F(AbandonedInstall, ManagerKilledDuringTheDownloadLeavesNoWorkFolder)
{
    killMidway(Stop::downloading);
}

TEST_F(AbandonedInstall, ManagerKilledWhileUnpackingLeavesNoWorkFolder)
{
    killMidway(Stop::unpacking);
}

/** The install run by AbandonedInstall in a process of its own; nothing to do in a normal run. */
TEST(AbandonedInstallChild, InstallsAsDescribed)
{
    const auto description = json::parse(platform::environment("LUMARET_TEST_INSTALL_CHILD"));
    if (!description.isObject())
        GTEST_SKIP() << "started by AbandonedInstall only";
    platform::setToolFolder(File(description["tools"].toString()));

    Release release;
    release.version = "2.0.0";
    release.size = (juce::int64)description["size"];
    release.sha256 = description["sha256"].toString();
    Component component;
    component.type = "vst3";
    component.source = "Nova.vst3";
    release.components.add(component);
    const File marker(description["marker"].toString());
    const auto stopAt = description["stopAt"].toString();

    const auto url = description["url"].toString();
    Installer::install(Api(url.upToFirstOccurrenceOf("/files/", false, false)), url, release,
                       [&](InstallStage stage, InstallBytes)
                       {
                           if (installStageName(stage) == stopAt)
                           {
                               marker.create();
                               for (;;)
                                   juce::Thread::sleep(1000);
                           }
                       });
    ADD_FAILURE() << "the install was not stopped mid-way";
}
} // namespace
} // namespace lumaret::test
