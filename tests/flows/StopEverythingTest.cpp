// Closing the window stops every job of the session at once: the workers are free to be joined
// within moments, not after the transfers' time-outs.
#include "flows/Flows.h"
#include "flows/KeptVersions.h"

#include "core/Platform.h"

#include "support/CuttingProxy.h"
#include "support/StagingFixture.h"
#include "support/Stopping.h"

#include <future>

namespace lumaret::test
{
namespace
{
// Runs flows against a local server, cancels them through the session's stopAll token and checks
// that they return in under two seconds. Each test hands secondsToStop the token, the blocking
// work and a condition that says when to stop. Afterwards the results, the receipts and, for a
// roll back, the files on disk must show that the cancelled work changed nothing.
class StopEverything : public StagingFixture
{
};

TEST_F(StopEverything, EveryRunningJobReturnsPromptly)
{
    bundle("Nova.vst3");
    publish({component("vst3", "Nova.vst3")}, "nova");
    publish({component("vst3", "Nova.vst3")}, "aurora");
    CuttingProxy proxy(server->port());
    // The requests are answered; each download stalls after its first bytes.
    proxy.stallAfter(3000);
    Session session(proxy.rewrite(server->baseUrl() + "/").dropLastCharacters(1),
                    dataDir.getChildFile("state.json"));

    // Atomic because the installs and the waiting code run on different threads.
    std::atomic<int> downloading{0};
    std::atomic<bool> allStarted{false};
    const auto install = [&](const String& id)
    {
        // Each install has its own seen in the mutable callback: the first downloading report
        // counts, later ones don't. Without it, two reports from one install would bring the count
        // to 2 while the other had not begun.
        return flows::install(session, id,
                              [&, seen = false](InstallStage stage, InstallBytes) mutable
                              {
                                  if (stage == InstallStage::downloading && !std::exchange(seen, true))
                                      ++downloading;
                              });
    };
    std::vector<std::future<Result>> installs;
    std::future<Snapshot> refreshing;
    const auto seconds = secondsToStop(
        session.stopAll,
        [&]
        {
            installs.push_back(std::async(std::launch::async, install, "nova"));
            installs.push_back(std::async(std::launch::async, install, "aurora"));
            // Started once the installs' requests are through, so that it stalls too.
            while (downloading < 2)
                juce::Thread::sleep(5);
            proxy.stallAfter(0);
            refreshing = std::async(std::launch::async, [&] { return flows::refresh(session); });
            // Nothing reports that the refresh has begun, so it gets 200 ms to send its request.
            juce::Thread::sleep(200);
            allStarted = true;
            // Waiting here makes the measured time cover all three jobs; wait() leaves the results
            // in place for get() below.
            for (auto& job : installs)
                job.wait();
            refreshing.wait();
        },
        [&] { return allStarted.load(); });

    EXPECT_LT(seconds, 2.0);
    for (auto& job : installs)
        EXPECT_EQ(job.get().getErrorMessage(), "Cancelled.");
    EXPECT_FALSE(refreshing.get().online);
    EXPECT_TRUE(session.store.installed.empty());
}

TEST_F(StopEverything, AnInstallationCheckAndARollBackStopWhileTheSignatureToolRuns)
{
    Session session(server->baseUrl(), dataDir.getChildFile("state.json"));
    for (const auto* version : {"1.0.0", "2.0.0"})
    {
        bundle("Nova.vst3", version);
        publish({component("vst3", "Nova.vst3")}, "nova", version);
        ASSERT_TRUE(flows::install(session, "nova", {}).wasOk());
    }
    // A signature check that takes its time, as on a large bundle or a busy disk.
    const auto tools = temp / "tools";
    // With exec the shell becomes the sleep itself, so ending the started process leaves no child
    // running.
    writeText(tools.getChildFile("codesign"), "#!/bin/sh\nexec sleep 30\n");
    ASSERT_TRUE(tools.getChildFile("codesign").setExecutePermission(true));
    platform::setToolFolder(tools);

    InstallationCheck check;
    EXPECT_LT(secondsToStop(
                  session.stopAll, [&] { check = flows::checkInstallation(session, "nova"); }, after(300)),
              2.0);
    EXPECT_TRUE(check.stopped);
    EXPECT_FALSE(check.intact());

    // The first token is already cancelled; with it the roll back would be stopped before it
    // began.
    session.stopAll = CancelToken();
    // Starts as ok, so only an error from the flow itself can satisfy the check below.
    Result back = Result::ok();
    EXPECT_LT(secondsToStop(
                  session.stopAll, [&] { back = flows::rollBack(session, "nova"); }, after(300)),
              2.0);
    EXPECT_EQ(back.getErrorMessage(), "Cancelled.");
    EXPECT_EQ(platform::versionOnDisk(destination("vst3", "Nova.vst3")), "2.0.0");
    EXPECT_EQ(session.store.installed["nova"].version, "2.0.0");
    EXPECT_EQ(flows::keptVersion(session, "nova")->version, "1.0.0");
}
} // namespace
} // namespace lumaret::test
