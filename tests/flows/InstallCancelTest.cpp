// An install stops within moments of its Cancel, or of the session's "stop everything", at every
// stage before its plan and whatever the network does: through a relay that slows or stalls.
#include "core/Platform.h"
#include "core/Log.h"
#include "flows/Flows.h"

#include "support/CuttingProxy.h"
#include "support/StagingFixture.h"
#include "support/Stopping.h"

#include <mutex>

namespace lumaret::test
{
namespace
{
constexpr double promptly = 2.0; // far below the transfer's time-outs and the tool's

enum class Moment
{
    notConnected,      // the server can't be reached yet
    preparing,         // the download request is never answered
    downloadingSlowly, // 2 KB/s
    downloadStalled,   // bytes came, then nothing
    unpacking,         // the unpacking tool takes its time
    checkingInstalled  // an update: the signature tool takes its time over the installed version
};

struct Case
{
    const char* name;
    Moment moment;
    bool stopEverything; // by the session's stopAll rather than the job's own token
};

class InstallCancel : public StagingFixture, public ::testing::WithParamInterface<Case>
{
protected:
    InstallCancel() : proxy(server->port())
    {
        bundle("Nova.vst3");
        publish({component("vst3", "Nova.vst3")}, "nova");
        const auto address = GetParam().moment == Moment::notConnected
                                 ? "http://127.0.0.1:" + String(unanswered.port())
                                 : proxy.rewrite(server->baseUrl() + "/").dropLastCharacters(1);
        session = std::make_unique<Session>(address, dataDir.getChildFile("state.json"));
    }

    InstallStage lastStage()
    {
        const std::lock_guard<std::mutex> held(lock);
        return stages.empty() ? InstallStage::preparing : stages.back();
    }

    CuttingProxy proxy;
    UnansweredPort unanswered;
    std::unique_ptr<Session> session;
    std::mutex lock;
    std::vector<InstallStage> stages;
};

TEST_P(InstallCancel, StopsPromptlyAndChangesNothing)
{
    const auto moment = GetParam().moment;
    std::function<bool()> ready = after(300);
    if (moment == Moment::downloadingSlowly || moment == Moment::downloadStalled)
    {
        proxy.limitRate(2000);
        ready = [this, moment, stalled = std::function<bool()>()]() mutable
        {
            if (lastStage() != InstallStage::downloading)
                return false;
            if (moment == Moment::downloadingSlowly)
                return true;
            if (!stalled)
            {
                proxy.stallAfter(0);
                stalled = after(300);
            }
            return stalled();
        };
    }
    if (moment == Moment::preparing)
        proxy.stallAfter(0);
    // An update checks the installed version before it keeps it.
    const auto installed = destination("vst3", "Nova.vst3");
    if (moment == Moment::checkingInstalled)
    {
        ASSERT_TRUE(installed.createDirectory());
        session->store.installed["nova"] = {"0.9.0", {installed.getFullPathName()}, {}};
        const auto tools = temp / "tools";
        const auto codesign = tools.getChildFile("codesign");
        // The manager's own team is told at once; the check of a bundle takes its time.
        writeText(codesign, "#!/bin/sh\n[ \"$1\" = -dv ] && exit 1\nexec sleep 30\n");
        ASSERT_TRUE(codesign.setExecutePermission(true));
        platform::setToolFolder(tools);
    }
    if (moment == Moment::unpacking)
    {
        const auto tools = temp / "tools";
        const auto ditto = tools.getChildFile("ditto");
        writeText(ditto, "#!/bin/sh\nexec sleep 30\n");
        ASSERT_TRUE(ditto.setExecutePermission(true));
        platform::setToolFolder(tools);
        ready = [this, started = std::function<bool()>()]() mutable
        {
            if (lastStage() != InstallStage::installing)
                return false;
            if (!started)
                started = after(300);
            return started();
        };
    }

    const CancelToken own;
    Result result = Result::ok();
    const auto seconds = secondsToStop(
        GetParam().stopEverything ? session->stopAll : own,
        [&]
        {
            result = flows::install(
                *session, "nova",
                [this](InstallStage stage, InstallBytes)
                {
                    const std::lock_guard<std::mutex> held(lock);
                    stages.push_back(stage);
                },
                own);
        },
        ready);

    EXPECT_LT(seconds, promptly);
    EXPECT_EQ(result.getErrorMessage(), "Cancelled.");
    if (moment == Moment::checkingInstalled)
    {
        EXPECT_TRUE(installed.isDirectory());
        EXPECT_EQ(session->store.installed.at("nova").version, "0.9.0");
    }
    else
    {
        EXPECT_FALSE(installed.exists());
        EXPECT_TRUE(session->store.installed.empty());
    }
    EXPECT_TRUE(noWorkLeft());
    // The log tells a stop from a failure.
    const auto logged = log::currentFile().loadFileAsString();
    EXPECT_TRUE(logged.contains("Install nova") && logged.contains(": cancelled while ")) << logged;
    EXPECT_FALSE(logged.contains(": failed while ")) << logged;
    if (moment == Moment::downloadingSlowly || moment == Moment::downloadStalled)
    {
        // What arrived is kept, to be continued by the next install.
        const auto kept = dataDir.getChildFile("partial").findChildFiles(File::findFiles, false, "*.part");
        ASSERT_EQ(kept.size(), 1);
        EXPECT_GT(kept[0].getSize(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InstallCancel,
    ::testing::Values(Case{"notConnected", Moment::notConnected, false},
                      Case{"preparing", Moment::preparing, false},
                      Case{"preparingStopEverything", Moment::preparing, true},
                      Case{"downloadingSlowly", Moment::downloadingSlowly, false},
                      Case{"downloadStalled", Moment::downloadStalled, false},
                      Case{"downloadStalledStopEverything", Moment::downloadStalled, true},
                      Case{"unpacking", Moment::unpacking, false},
                      Case{"checkingInstalled", Moment::checkingInstalled, false},
                      Case{"checkingInstalledStopEverything", Moment::checkingInstalled, true}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace lumaret::test
