// A manager killed at any moment of an install, an update, a roll-back or an uninstall: once the
// next start has recovered, the receipt names exactly what is on disk.

#include "flows/Flows.h"
#include "flows/KeptVersions.h"

#include "core/Json.h"
#include "core/Platform.h"
#include "installer/FileOps.h"
#include "installer/KeptVersion.h"
#include "support/OwnTestChild.h"
#include "support/StagingFixture.h"

#include <csignal>
#include <sys/wait.h>

namespace lumaret::test
{
namespace
{
constexpr const char* childVariable = "LUMARET_TEST_KILLED_FLOW";

struct FlowCase
{
    const char* name;
    const char* flow;      // what the killed manager does: "install", "rollBack" or "uninstall"
    int installsBefore;    // versions of nova installed through the flows before it (the latest kept)
    const char* published; // the version the server offers it
};

const FlowCase flowCases[] = {
    {"FirstInstall", "install", 0, "1.0.0"},
    {"UpdateKeepingThePreviousVersion", "install", 1, "2.0.0"},
    {"RollBack", "rollBack", 2, "2.0.0"},
    {"Uninstall", "uninstall", 2, "2.0.0"},
};

class KilledFlow : public StagingFixture, public ::testing::WithParamInterface<FlowCase>
{
protected:
    File item(const String& type) const
    {
        return destination(type, type == "vst3" ? "Nova.vst3" : "Nova.app");
    }

    void publishNova(const String& version)
    {
        bundle("Nova.vst3", version);
        bundle("Nova.app", version);
        publish({component("vst3", "Nova.vst3"), component("app", "Nova.app")}, "nova", version);
    }

    /** The scene before the flow, made once through the flows themselves and put aside, with the
        receipt of another product beside nova's. */
    void makeScene(const FlowCase& flowCase)
    {
        {
            Session session(server->baseUrl(), stateFile);
            session.store.installed["other"] = {"3.1.0", {"/elsewhere/Other.vst3"}, {}};
            ASSERT_TRUE(session.store.save());
            for (int i = 1; i <= flowCase.installsBefore; ++i)
            {
                publishNova(String(i) + ".0.0");
                const auto installed = flows::install(session, "nova", nullptr);
                ASSERT_TRUE(installed.wasOk()) << installed.getErrorMessage();
            }
        }
        publishNova(flowCase.published);
        ASSERT_TRUE(noWorkLeft());
        (temp / "scene").createDirectory();
        for (const auto& [live, aside] : scene())
            ASSERT_TRUE(!fileops::isPresent(live) || fileops::copy(live, aside)) << live.getFullPathName();
    }

    void restoreScene()
    {
        for (const auto& [live, aside] : scene())
        {
            ASSERT_TRUE(fileops::remove(live) || !fileops::isPresent(live));
            ASSERT_TRUE(!fileops::isPresent(aside) || fileops::copy(aside, live)) << live.getFullPathName();
        }
    }

    std::vector<std::pair<File, File>> scene() const
    {
        return {{installRoot, temp / "scene/install"},
                {stateFile, temp / "scene/state.json"},
                {dataDir.getChildFile("previous"), temp / "scene/previous"}};
    }

    /** Installed items and receipts as one text, to tell the scene before from the one after. */
    String state() const
    {
        Store store(stateFile);
        store.load();
        String text = describeTree(installRoot).joinIntoString("\n");
        for (const auto& [id, receipt] : store.installed)
            text << "\n" << id << " " << receipt.version << ": " << receipt.paths.joinIntoString(", ");
        return text;
    }

    /** The receipt names exactly the nova items on disk, each at its version, the other product's
        receipt is untouched, and the kept version is not the installed one. */
    void expectReceiptMatchesDisk(const String& when) const
    {
        Store store(stateFile);
        store.load();
        const auto other = store.installed.find("other");
        EXPECT_TRUE(other != store.installed.end() && other->second.version == "3.1.0") << when;

        const auto found = store.installed.find("nova");
        StringArray onDisk;
        for (const auto* type : {"vst3", "app"})
            if (fileops::isPresent(item(type)))
                onDisk.add(item(type).getFullPathName());
        if (found == store.installed.end())
        {
            EXPECT_TRUE(onDisk.isEmpty()) << when << ": no receipt names " << onDisk.joinIntoString(", ");
            return;
        }
        const auto& receipt = found->second;
        auto listed = receipt.paths;
        listed.sort(false);
        onDisk.sort(false);
        EXPECT_EQ(listed, onDisk) << when;
        for (const auto& path : receipt.paths)
            EXPECT_EQ(platform::versionOnDisk(File(path)), receipt.version) << when << ": " << path;
        if (const auto kept = kept::find("nova"))
        {
            EXPECT_NE(kept->version, receipt.version) << when << ": the kept version is the installed one";
        }
    }

    /** The install root and the data folder (its logs aside) as they are now, copied into `aside`. */
    void keepMoment(const File& aside) const
    {
        ASSERT_TRUE(aside.getChildFile("data").createDirectory());
        ASSERT_TRUE(!fileops::isPresent(installRoot) ||
                    fileops::copy(installRoot, aside.getChildFile("install")));
        for (const auto& item : dataItems(dataDir))
            ASSERT_TRUE(fileops::copy(item, aside.getChildFile("data").getChildFile(item.getFileName())))
                << item.getFullPathName();
    }

    /** The install root and the data folder (its logs aside) as keepMoment found them. */
    void putBackMoment(const File& aside) const
    {
        ASSERT_TRUE(fileops::remove(installRoot));
        for (const auto& item : dataItems(dataDir))
            ASSERT_TRUE(fileops::remove(item)) << item.getFullPathName();
        const auto install = aside.getChildFile("install");
        ASSERT_TRUE(!fileops::isPresent(install) || fileops::copy(install, installRoot));
        for (const auto& item : dataItems(aside.getChildFile("data")))
            ASSERT_TRUE(fileops::copy(item, dataDir.getChildFile(item.getFileName())))
                << item.getFullPathName();
    }

    static juce::Array<File> dataItems(const File& folder)
    {
        auto items = folder.findChildFiles(File::findFilesAndDirectories, false, "*");
        items.removeIf([](const File& item) { return item.getFileName() == "Logs"; });
        return items;
    }

    /** Runs this program again as a manager doing the flow (KilledFlowChild): killed right after file
        operation `killAfter`, or, with 0, stopped after every one and let go on once `stopped(n)`
        (n = 1, 2 …) has looked at the disk. True when it got to its end. */
    bool runFlow(const String& flow, int killAfter, const std::function<void(int)>& stopped = {})
    {
        const auto description =
            json::object({{"flow", flow}, {"killAfter", killAfter}, {"server", server->baseUrl()}});
        // Its test report is read only when it fails.
        const auto output = temp / "child.txt";
        const pid_t pid = startOwnTest(
            {"KilledFlowChild.*", childVariable, juce::JSON::toString(description, true), output});
        EXPECT_NE(pid, -1);
        int status = 0, stops = 0;
        while (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status))
        {
            stopped(++stops);
            ::kill(pid, SIGCONT);
        }
        if (WIFEXITED(status))
        {
            EXPECT_EQ(WEXITSTATUS(status), 0) << flow << " failed on its own:\n" << readText(output);
            return true;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "after operation " << killAfter;
        return false;
    }

    File stateFile = dataDir.getChildFile("state.json");
};

TEST_P(KilledFlow, ReceiptNamesWhatIsOnDiskAfterRecovery)
{
    const auto& flowCase = GetParam();
    makeScene(flowCase);
    const auto before = state();

    // A kill right after a file operation leaves the disk as it is while the manager stands still
    // there: one run, stopped after every operation, shows what a kill at each of them leaves.
    restoreScene();
    const auto moments = temp / "moments";
    int stops = 0;
    ASSERT_TRUE(runFlow(flowCase.flow, 0,
                        [&](int stop)
                        {
                            stops = stop;
                            keepMoment(moments.getChildFile(String(stop)));
                        }));
    keepMoment(moments.getChildFile(String(stops + 1)));

    std::vector<String> recovered;
    for (int moment = 1; moment <= stops + 1; ++moment)
    {
        putBackMoment(moments.getChildFile(String(moment)));
        // What the next start does before anything looks at the disk.
        Installer::recoverInterruptedPlans();
        const auto when =
            moment > stops ? String("run to its end") : "killed after operation " + String(moment);
        expectReceiptMatchesDisk(when);
        EXPECT_TRUE(noWorkLeft()) << when;
        recovered.push_back(state());
    }
    const auto after = recovered.back();
    ASSERT_NE(after, before);
    ASSERT_GT(recovered.size(), 5u);

    // The scene before up to one moment, the scene after from then on, never a third.
    size_t firstAfter = recovered.size() - 1;
    for (size_t i = 0; i < recovered.size(); ++i)
        if (recovered[i] == after)
        {
            firstAfter = i;
            break;
        }
    for (size_t i = 0; i < recovered.size(); ++i)
        EXPECT_EQ(recovered[i], i < firstAfter ? before : after) << "killed after operation " << i + 1;

    // A manager killed for real leaves what the stopped one showed: killed right after the operation
    // from which the flow counts as done (its last, where none does), it is recovered alike.
    const auto tipping = (int)juce::jlimit((size_t)1, (size_t)stops, firstAfter + 1);
    restoreScene();
    ASSERT_FALSE(runFlow(flowCase.flow, tipping));
    Installer::recoverInterruptedPlans();
    expectReceiptMatchesDisk("killed after operation " + String(tipping));
    EXPECT_TRUE(noWorkLeft());
    EXPECT_EQ(state(), recovered[(size_t)tipping - 1]) << "killed after operation " << tipping;
}

INSTANTIATE_TEST_SUITE_P(EachFlow, KilledFlow, ::testing::ValuesIn(flowCases),
                         [](const auto& info) { return std::string(info.param.name); });

/** The manager KilledFlow kills: does the flow with its own session and kills itself right after
    the chosen file operation, or stops after every one. Nothing to do in a normal run. */
TEST(KilledFlowChild, DoesTheFlowUntilKilled)
{
    const auto description = json::parse(platform::environment(childVariable));
    if (!description.isObject())
        GTEST_SKIP() << "started by KilledFlow only";
    platform::setToolFolder(helpersDir());
    const int killAfter = description["killAfter"];
    Installer::observeOperations(
        [killAfter]
        {
            static int done = 0;
            if (killAfter == 0)
                std::raise(SIGSTOP);
            else if (++done == killAfter)
                std::raise(SIGKILL);
        });

    Session session(description["server"].toString(), platform::dataDirectory().getChildFile("state.json"));
    const auto flow = description["flow"].toString();
    const auto result = flow == "install"    ? flows::install(session, "nova", nullptr)
                        : flow == "rollBack" ? flows::rollBack(session, "nova")
                                             : flows::uninstall(session, "nova");
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
}
} // namespace
} // namespace lumaret::test
