// Installs, uninstalls and refreshes that start at the same moment: each makes its work folder
// (the first also the "work" area and the data folder), plans all create the plug-in folder they
// install into, and all test whether folders can be written to.

#include "core/Platform.h"
#include "installer/Installer.h"
#include "support/TestSupport.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace lumaret::test
{
namespace
{
using FolderRaces = Sandbox;

/** Runs work(i) on `threads` threads, all let go at the same moment. */
void runTogether(int threads, const std::function<void(int)>& work)
{
    std::atomic<int> waiting{threads};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(
            [&, i]
            {
                for (--waiting; waiting > 0;)
                    std::this_thread::yield();
                work(i);
            });
    for (auto& worker : workers)
        worker.join();
}

TEST_F(FolderRaces, InstallsStartingTogetherEachGetAFolderOfTheirOwn)
{
    constexpr int rounds = 40, threads = 8;
    for (int round = 0; round < rounds; ++round)
    {
        // A data folder that does not exist yet, so that every thread races to create it.
        const auto data = temp / ("data" + String(round));
        ScopedEnv dataEnv("LUMARET_DATA_DIR", data.getFullPathName());
        std::vector<File> made((size_t)threads);
        runTogether(threads, [&](int i) { made[(size_t)i] = Installer::createWorkFolder(); });

        for (int i = 0; i < threads; ++i)
        {
            ASSERT_NE(made[(size_t)i], File()) << "round " << round << ", thread " << i;
            EXPECT_TRUE(made[(size_t)i].isDirectory());
            EXPECT_EQ(made[(size_t)i].getParentDirectory(), data.getChildFile("work"));
        }
    }
}
TEST_F(FolderRaces, WriteTestsAtTheSameTimeAllSeeAWritableFolder)
{
    constexpr int tests = 1000, threads = 8;
    const auto folder = installRoot.getChildFile("app");
    folder.createDirectory();
    std::atomic<int> unwritable{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(
            [&]
            {
                for (int n = 0; n < tests; ++n)
                    if (!platform::canWriteTo(folder))
                        ++unwritable;
            });
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(unwritable.load(), 0);
    EXPECT_EQ(folder.getNumberOfChildFiles(File::findFilesAndDirectories), 0) << "a probe was left behind";
}

TEST_F(FolderRaces, PlansAppliedTogetherAllCreateTheFolderTheyInstallInto)
{
    constexpr int rounds = 20, threads = 8;
    for (int round = 0; round < rounds; ++round)
    {
        // Each plan installs one file into a plug-in folder that does not exist yet.
        const auto folder = installRoot.getChildFile("vst3-" + String(round));
        std::vector<InstallPlan> plans((size_t)threads);
        for (int i = 0; i < threads; ++i)
        {
            const auto work = Installer::createWorkFolder();
            const auto staged = work.getChildFile("staged/P" + String(i) + ".vst3");
            writeText(staged, "plug-in " + String(i));
            plans[(size_t)i].steps.add(
                {InstallPlan::Step::Action::install, staged, folder.getChildFile(staged.getFileName())});
            plans[(size_t)i].backupDir = work.getChildFile("backup");
        }
        std::vector<String> results((size_t)threads);
        runTogether(threads, [&](int i)
                    { results[(size_t)i] = Installer::runPlan(plans[(size_t)i]).getErrorMessage(); });

        for (int i = 0; i < threads; ++i)
        {
            ASSERT_EQ(results[(size_t)i], "") << "round " << round << ", plan " << i;
            EXPECT_EQ(readText(folder.getChildFile("P" + String(i) + ".vst3")), "plug-in " + String(i));
        }
    }
}
} // namespace
} // namespace lumaret::test
