// Cancel latency of an install through the flows, at each moment a user may press Cancel, on a
// network played by a relay that stalls or slows the answers: the seconds from the cancel until
// flows::install returned, worst and median of several runs each.
//
//   cancel_bench [RUNS]      default: 10
#include "core/Sha256.h"
#include "flows/Flows.h"

#include "support/CuttingProxy.h"
#include "support/Stopping.h"
#include "support/TestServer.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace lumaret;

namespace
{
// Filled by position in the table in main(), where the flags are bare booleans: a field added or
// moved among them can shift the values after it without a compile error.
struct Scenario
{
    const char* name;
    std::function<void(test::CuttingProxy&)> network;
    bool unanswered = false;     // the server can't be reached at all
    bool waitForBytes = false;   // cancel only once the download has begun
    bool stopEverything = false; // by the session's stopAll, as a closing window does
    double waitMs = 300;         // before the cancel (and after the first bytes, when waiting for them)
};
} // namespace

int main(int argc, char** argv)
{
    // Text that isn't a number reads as 0 and is raised to 1, so the list of times is not empty
    // when back() is taken.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const juce::ScopedJuceInitialiser_GUI juce;
    test::TempFolder temp;
    const auto data = temp / "data";
    data.createDirectory();

    // 64 MiB is far more than a throttled run can fetch: at 50,000 bytes a second it would take
    // over 22 minutes, so the cancel comes before the end.
    const auto package = test::randomBytes(64 * 1024 * 1024);
    const auto packageFile = temp / "package.zip";
    packageFile.replaceWithData(package.data(), package.size());
    const auto digest = sha256Of(packageFile);
    // The handler holds it by reference, so the address set for each run reaches the next answer.
    // As the answer's url starts with it, the package passes through the relay as well.
    String base; // the relay's address, which the answer points the download at
    test::TestServer server(
        [&](httplib::Server& s)
        {
            s.Post("/v1/download",
                   [&](const httplib::Request&, httplib::Response& res)
                   {
                       const auto answer =
                           "{\"version\": \"1.0.0\", \"sha256\": \"" + digest +
                           "\", \"size\": " + String((int64)package.size()) +
                           ", \"components\": [{\"type\": \"vst3\", \"source\": \"X.vst3\"}], "
                           "\"url\": \"" +
                           base + "/package.zip\"}";
                       res.set_content(answer.toStdString(), "application/json");
                   });
            s.Get("/package.zip", [&](const httplib::Request&, httplib::Response& res)
                  { res.set_content(package, "application/zip"); });
        });

    const std::vector<Scenario> scenarios{
        {"preparing, server unreachable", {}, true},
        {"preparing, request unanswered", [](auto& p) { p.stallAfter(0); }},
        {"downloading, stalled", [](auto& p) { p.stallAfter(20000); }, false, true},
        {"downloading, 50 KB/s", [](auto& p) { p.limitRate(50000); }, false, true},
        {"downloading, full speed", [](auto&) {}, false, true, false, 0},
        {"downloading, stalled, stop everything", [](auto& p) { p.stallAfter(20000); }, false, true, true},
    };

    std::printf(
        "Cancel latency of flows::install (%d runs each; seconds from the cancel until it returned):\n",
        runs);
    double worst = 0;
    for (const auto& scenario : scenarios)
    {
        std::vector<double> seconds;
        for (int run = 0; run < runs; ++run)
        {
            test::CuttingProxy proxy(server.port());
            test::UnansweredPort unanswered;
            base = scenario.unanswered ? "http://127.0.0.1:" + String(unanswered.port())
                                       : "http://127.0.0.1:" + String(proxy.port());
            if (scenario.network)
                scenario.network(proxy);
            // Each run starts from an empty data folder, so nothing the run before left there
            // affects its download.
            data.deleteRecursively();
            data.createDirectory();
            Session session(base, data.getChildFile("state.json"));
            // Given to every install, but it is the token to stop only where stopEverything is
            // false; otherwise stopAll alone has to end the install.
            const CancelToken own;
            std::atomic<int64> downloaded{0};
            Result result = Result::ok();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            seconds.push_back(test::secondsToStop(
                scenario.stopEverything ? session.stopAll : own,
                [&]
                {
                    result = flows::install(
                        session, "x",
                        [&](InstallStage stage, InstallBytes bytes)
                        {
                            // The 1 added makes a report at fraction 0 count as begun: 0 gives 1,
                            // 0.25 gives 250001.
                            if (stage == InstallStage::downloading)
                                downloaded = (int64)(bytes.fraction() * 1000000) + 1;
                        },
                        own);
                },
                [&]
                {
                    // The time runs from before the install, not from the first bytes; with waitMs
                    // at 0 the first download report alone meets the condition.
                    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
                    return (!scenario.waitForBytes || downloaded > 0) && waited >= scenario.waitMs;
                }));
            // A finished install has an empty message and fails this test too, so a time that
            // measures no cancel is not printed as a latency.
            if (result.getErrorMessage() != "Cancelled.")
            {
                std::fprintf(stderr, "%s: ended with \"%s\" instead of being cancelled\n", scenario.name,
                             result.getErrorMessage().toRawUTF8());
                return 1;
            }
        }
        // Once sorted, the last is the worst; with 10 runs the median is index 5, the slower of
        // the middle two.
        std::sort(seconds.begin(), seconds.end());
        worst = std::max(worst, seconds.back());
        std::printf("  %-40s worst %.3f s, median %.3f s\n", scenario.name, seconds.back(),
                    seconds[seconds.size() / 2]);
    }
    // The goal is only printed: a slower worst case still ends with status 0.
    std::printf("  worst of all: %.3f s (goal <= 0.5 s)\n", worst);
    return 0;
}
