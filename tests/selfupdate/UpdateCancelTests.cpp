#include "SelfUpdateFixture.h"

#include "core/Platform.h"
#include "support/CuttingProxy.h"
#include "support/Stopping.h"

namespace lumaret::test
{
namespace
{
// Quitting cancels the manager's own update too: it must not hold the window open for the
// download's time-outs or the tool's, and the running copy stays as it was.
TEST_F(SelfUpdateTest, ACancelStopsAStalledDownloadOrAnUnpackPromptly)
{
    const auto announced = publish(managerSpec("1.2.0"), key);
    CuttingProxy proxy(server->port());
    for (const bool stalled : {true, false})
    {
        cancel = CancelToken();
        if (stalled)
        {
            proxy.stallAfter(1000);
            api = std::make_unique<Api>(proxy.rewrite(server->baseUrl() + "/").dropLastCharacters(1));
        }
        else
        {
            const auto tools = temp / "tools";
            writeText(tools.getChildFile("ditto"), "#!/bin/sh\nexec sleep 30\n");
            ASSERT_TRUE(tools.getChildFile("ditto").setExecutePermission(true));
            platform::setToolFolder(tools);
            api = std::make_unique<Api>(server->baseUrl());
        }

        Result result = Result::ok();
        const auto seconds = secondsToStop(
            cancel, [&] { result = runUpdate("1.2.0", announced.sha256, announced.size); }, after(500));

        EXPECT_LT(seconds, 2.0) << stalled;
        EXPECT_TRUE(result.failed()) << stalled;
        if (stalled)
        {
            EXPECT_EQ(result.getErrorMessage(), "Cancelled.");
        }
        else
        {
            EXPECT_TRUE(selfupdate::isCancellation(result)) << result.getErrorMessage();
        }
        expectUnchanged();
        EXPECT_TRUE(workFolders().isEmpty());
    }
}
} // namespace
} // namespace lumaret::test
