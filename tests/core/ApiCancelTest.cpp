// A request or a download stops within moments of a cancel, whatever the network is doing, and a
// slow download still reports how far it is: both through a relay that stalls or slows the answer.
#include "core/Api.h"
#include "core/Json.h"

#include "support/CuttingProxy.h"
#include "support/Stopping.h"
#include "support/TestServer.h"

#include <future>

namespace lumaret
{
namespace
{
using test::after;
using test::contentOf;
using test::CuttingProxy;
using test::secondsToStop;

// Far below the time-outs of 20 s and more that a transfer would otherwise wait out.
constexpr double promptly = 2.0;

enum class Network
{
    unanswered, // the connection is never made
    silent,     // connected, but no answer comes
    stalledMidway,
    slow
};

struct Case
{
    const char* name;
    Network network;
};

class ApiCancelTest : public test::Sandbox, public ::testing::WithParamInterface<Case>
{
protected:
    ApiCancelTest()
        : package(test::randomBytes(1024 * 1024)),
          server(
              [this](httplib::Server& s)
              {
                  s.Get("/package.zip", [this](const httplib::Request&, httplib::Response& res)
                        { res.set_content(package, "application/zip"); });
                  s.Post("/v1/library",
                         [](const httplib::Request&, httplib::Response& res)
                         {
                             res.set_content(R"({"products": [], "padding": ")" + std::string(200000, 'x') +
                                                 "\"}",
                                             "application/json");
                         });
              }),
          proxy(server.port())
    {
        switch (GetParam().network)
        {
        case Network::unanswered:
            base = "http://127.0.0.1:" + String(unanswered.port());
            return;
        case Network::silent:
            proxy.stallAfter(0);
            break;
        case Network::stalledMidway:
            proxy.stallAfter(100000);
            break;
        case Network::slow:
            proxy.limitRate(5000);
            break;
        }
        base = proxy.rewrite(server.baseUrl() + "/");
        base = base.dropLastCharacters(1);
    }

    std::string package;
    test::TestServer server;
    CuttingProxy proxy;
    test::UnansweredPort unanswered;
    String base;
    CancelToken token;
};

TEST_P(ApiCancelTest, ARequestStopsPromptly)
{
    const Api api(base);
    Api::Response response;
    const auto seconds = secondsToStop(
        token, [&] { response = api.post("/v1/library", json::object({}), token); }, after(300));

    EXPECT_LT(seconds, promptly);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.message, "Cancelled.");
}

TEST_P(ApiCancelTest, ADownloadStopsPromptlyAndKeepsWhatArrived)
{
    const Api api(base);
    const auto destination = temp / "package.zip";
    std::atomic<int64> reported{0};
    Api::Download download;
    const auto seconds = secondsToStop(
        token,
        [&]
        {
            download = api.resume(
                base + "/package.zip", destination, 0, [&](int64 bytes) { reported = bytes; }, token);
        },
        [&, started = after(300)]
        { return started() && (GetParam().network != Network::stalledMidway || reported >= 100000 - 1000); });

    EXPECT_LT(seconds, promptly);
    EXPECT_EQ(download.result.getErrorMessage(), "Cancelled.");
    // What arrived stays, to be continued later.
    const auto kept = destination.existsAsFile() ? destination.getSize() : 0;
    EXPECT_EQ(contentOf(destination), package.substr(0, (size_t)kept));
    if (GetParam().network == Network::stalledMidway)
    {
        EXPECT_GT(kept, 90000);
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, ApiCancelTest,
                         ::testing::Values(Case{"unanswered", Network::unanswered},
                                           Case{"silent", Network::silent},
                                           Case{"stalledMidway", Network::stalledMidway},
                                           Case{"slow", Network::slow}),
                         [](const auto& info) { return std::string(info.param.name); });

class ApiProgressPaceTest : public test::Sandbox
{
protected:
    ApiProgressPaceTest()
        : package(test::randomBytes(200 * 1024)),
          server(
              [this](httplib::Server& s)
              {
                  s.Get("/package.zip", [this](const httplib::Request&, httplib::Response& res)
                        { res.set_content(package, "application/zip"); });
              }),
          proxy(server.port())
    {
    }

    std::string package;
    test::TestServer server;
    CuttingProxy proxy;
};

// At 10 KB/s the first 64 KiB take more than six seconds: the progress must not wait for them.
TEST_F(ApiProgressPaceTest, ASlowDownloadReportsWhileBytesTrickleIn)
{
    proxy.limitRate(10000);
    const Api api(server.baseUrl());
    std::vector<int64> reports;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const CancelToken stop;
    const auto result = api.download(
        proxy.rewrite(server.baseUrl() + "/package.zip"), temp / "package.zip",
        [&](int64 bytes)
        {
            reports.push_back(bytes);
            // A cancel from here stops it as soon as it is given.
            if (juce::Time::getMillisecondCounterHiRes() - started >= 1500)
                stop.cancel();
        },
        stop);

    EXPECT_EQ(result.getErrorMessage(), "Cancelled.");
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 1500 + promptly * 1000);
    // Every 100 ms at most while bytes arrive: a dozen or so in 1.5 s, none of them a whole chunk.
    EXPECT_GE(reports.size(), 5u);
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(reports.front(), 65536);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i], reports[i - 1]);
}
} // namespace
} // namespace lumaret
