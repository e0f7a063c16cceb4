/*
 * Downloads from servers on the local machine and checks the file, the progress reports and the
 * exact error sentence. TestServer answers through HTTP handlers, while RawServer sends fixed
 * bytes and then closes or holds the connection, which gives the broken and silent cases. Tests of
 * refusals put "kept" into the destination first, so that a download which touches the file is
 * noticed. Where a test needs other time limits it calls apitransport::download directly, below
 * Api.
 */
#include "core/Api.h"
#include "core/ApiTransport.h"

#include "support/Messages.h"
#include "support/TestServer.h"

#include <sys/resource.h>
#include <csignal>

namespace lumaret
{
namespace
{
using test::contentOf;
using test::cutOff;
using test::randomBytes;
using test::RawServer;
using test::stalledText;
using test::TestServer;
using test::unreachable;

// Creates the folder first, because a download into a missing folder fails. The ASSERT needs a
// void function and leaves only this helper when it fails, not the calling test.
void writeBytes(const File& file, const std::string& data)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithData(data.data(), data.size()));
}

// Members are initialised in the order they are declared: the handlers read package through this,
// and api takes the address of the running server. Keep package before server and server before
// api.
class ApiDownloadTest : public test::Sandbox
{
protected:
    // A package, a JSON refusal and an empty refusal, served at fixed paths.
    ApiDownloadTest()
        : package(randomBytes(1 * 1024 * 1024 + 123)),
          server(
              [this](httplib::Server& s)
              {
                  s.Get("/package.zip", [this](const httplib::Request&, httplib::Response& res)
                        { res.set_content(package, "application/zip"); });
                  s.Get("/empty.zip",
                        [](const httplib::Request&, httplib::Response& res)
                        {
                            res.status = 200;
                            res.set_content("", "application/zip");
                        });
                  // Each hop redirects to the next lower number, and 0 leads to the package.
                  // /hop/2 goes through /hop/1 and /hop/0, which makes three redirects; /hop/3
                  // makes four.
                  s.Get("/hop/(\\d+)",
                        [](const httplib::Request& req, httplib::Response& res)
                        {
                            const int left = std::stoi(req.matches[1].str());
                            res.set_redirect(left == 0 ? "/package.zip" : "/hop/" + std::to_string(left - 1));
                        });
              }),
          api(server.baseUrl())
    {
    }

    String url(const String& path) const { return server.baseUrl() + path; }

    std::string package;
    TestServer server;
    Api api;
    File destination = temp / "downloads/package.zip";
};

TEST_F(ApiDownloadTest, StreamsTheFileAndReportsEveryChunk)
{
    destination.getParentDirectory().createDirectory();
    std::vector<int64> reports;
    const auto result =
        api.download(url("/package.zip"), destination, [&](int64 written) { reports.push_back(written); });

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(contentOf(destination), package);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (int64)package.size());
    int64 previous = 0;
    for (const auto written : reports)
    {
        // The callback gets the running total, not the size of a chunk, so the totals must grow
        // strictly, by at most 64 KiB a step.
        EXPECT_GT(written, previous);
        EXPECT_LE(written - previous, 65536);
        previous = written;
    }
    // The package has 1048699 bytes, and the whole division by 65536 gives 16, a lower bound on
    // the number of reports.
    EXPECT_GE(reports.size(), package.size() / 65536);
}

TEST_F(ApiDownloadTest, ReplacesALongerFileInsteadOfAppending)
{
    // The old file is longer than the package, so a tail left over from it would show in the
    // comparison.
    writeBytes(destination, randomBytes(3 * 1024 * 1024, 99));
    ASSERT_TRUE(api.download(url("/package.zip"), destination, {}).wasOk());
    EXPECT_EQ(contentOf(destination), package);

    // With an empty body there is no data to write, yet the old content still has to go.
    writeBytes(destination, "old content");
    ASSERT_TRUE(api.download(url("/empty.zip"), destination, {}).wasOk());
    EXPECT_TRUE(destination.existsAsFile());
    EXPECT_EQ(destination.getSize(), 0);
}

TEST_F(ApiDownloadTest, StopsAfterTheFirstChunkWhenCancelled)
{
    destination.getParentDirectory().createDirectory();
    int calls = 0;
    const CancelToken stop;
    const auto result = api.download(
        url("/package.zip"), destination,
        [&](int64)
        {
            // Cancelling inside the callback must prevent a second call, and leaves at most one
            // chunk in the file.
            ++calls;
            stop.cancel();
        },
        stop);
    EXPECT_EQ(result.getErrorMessage(), "Cancelled.");
    EXPECT_EQ(calls, 1);
    EXPECT_LE(destination.getSize(), 65536);
}

TEST_F(ApiDownloadTest, FollowsUpToThreeRedirects)
{
    destination.getParentDirectory().createDirectory();
    ASSERT_TRUE(api.download(url("/hop/2"), destination, {}).wasOk()); // three redirects in all
    EXPECT_EQ(contentOf(destination), package);

    writeBytes(destination, "kept");
    // The fourth redirect is not followed. Its 302 becomes the final status and is refused like
    // other answers that are not 200.
    EXPECT_EQ(api.download(url("/hop/3"), destination, {}).getErrorMessage(), "The download failed (302).");
    EXPECT_EQ(contentOf(destination), "kept");
}

TEST_F(ApiDownloadTest, RefusesAnInsecureAddressAlsoWhenRedirectedThere)
{
    writeBytes(destination, "kept");
    EXPECT_EQ(api.download("http://downloads.example.com/a.zip", destination, {}).getErrorMessage(),
              "The download address is not secure.");

    // The first address is local and therefore allowed, so only a check of the redirect's target
    // can refuse this download.
    TestServer redirecting(
        [](httplib::Server& s)
        {
            s.Get("/a.zip", [](const httplib::Request&, httplib::Response& res)
                  { res.set_redirect("http://downloads.example.com/a.zip"); });
        });
    EXPECT_EQ(api.download(redirecting.baseUrl() + "/a.zip", destination, {}).getErrorMessage(),
              "The download address is not secure.");
    EXPECT_EQ(contentOf(destination), "kept");
}

struct RefusalCase
{
    int status;
    std::string body;
    const char* expected;
    // Spaces after the body, made only when the case runs: every start of the test program copies
    // the table several times.
    size_t padding = 0;
};

// Prints the size instead of the body, counting the padding that is added only when the case runs.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.status << " with " << c.body.size() + c.padding << " bytes";
}

class ApiDownloadRefusalTest : public test::Sandbox, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(ApiDownloadRefusalTest, AcceptsOnly200AndLeavesTheDestinationAlone)
{
    const auto& c = GetParam();
    // The handler captures body by reference, so body is declared before the server and outlives
    // it.
    const auto body = c.body + std::string(c.padding, ' ');
    TestServer server(
        [&](httplib::Server& s)
        {
            s.Get("/a.zip",
                  [&](const httplib::Request&, httplib::Response& res)
                  {
                      res.status = c.status;
                      if (!body.empty())
                          res.set_content(body, "application/json");
                  });
        });
    const auto destination = temp / "a.zip";
    writeBytes(destination, "kept");

    const auto result = Api(server.baseUrl()).download(server.baseUrl() + "/a.zip", destination, {});

    EXPECT_EQ(result.getErrorMessage(), String(c.expected));
    EXPECT_EQ(contentOf(destination), "kept");
}

// A JSON message is passed on as it stands; otherwise the sentence names the status. 204 and 206
// are refused although they are 2xx codes. The last row pads the body to 40 MiB, and such a
// refusal must still end in the plain sentence.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiDownloadRefusalTest,
    ::testing::Values(RefusalCase{404, R"({"message": "There is no such package on this server."})",
                                  "There is no such package on this server."},
                      RefusalCase{404, "", "The download failed (404)."},
                      RefusalCase{500, "<html>oops</html>", "The download failed (500)."},
                      RefusalCase{206, "partial", "The download failed (206)."},
                      RefusalCase{204, "", "The download failed (204)."},
                      RefusalCase{404, "", "The download failed (404).", 40u << 20}));

TEST_F(ApiDownloadTest, NamesTheReasonWhenTheFileCannotBeCreated)
{
    // The parent folder is missing and the download does not create it. The system's own reason
    // follows the fixed beginning of the sentence.
    const auto result = api.download(url("/package.zip"), temp / "no/such/folder/a.zip", {});
    EXPECT_TRUE(result.getErrorMessage().startsWith("Couldn't write the download to disk: "));
    EXPECT_TRUE(result.getErrorMessage().containsIgnoreCase("no such file")) << result.getErrorMessage();
}

TEST_F(ApiDownloadTest, ReportsAFullDisk)
{
    // A file size limit makes writes fail the way a full disk does.
    destination.getParentDirectory().createDirectory();
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the download can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered, so the process may raise it again afterwards. 100 KiB is far
    // less than the package of about 1 MiB, so the limit is hit midway.
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const auto result = api.download(url("/package.zip"), destination, {});

    // The limit holds for the whole process, so it is lifted before the expectation, which may
    // have output to write.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result.getErrorMessage(), "Couldn't write the download to disk. Is the disk full?");
}

TEST_F(ApiDownloadTest, AConnectionCutMidBodyIsAFailureNotATruncatedFile)
{
    // 307200 bytes arrive of the 1000000 that the header promises, then the connection closes.
    const auto part = randomBytes(300 * 1024);
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 1000000\r\n\r\n" +
                      part,
                  RawServer::Then::close);
    destination.getParentDirectory().createDirectory();
    // A cut and a server that can't be reached are told apart.
    EXPECT_EQ(api.download(cut.baseUrl() + "/a.zip", destination, {}).getErrorMessage(), cutOff);

    EXPECT_EQ(api.download("http://127.0.0.1:" + String(test::closedPort()) + "/a.zip", destination, {})
                  .getErrorMessage(),
              unreachable);
}

TEST(ApiDownloadLimitsTest, TimeOutsAreThirtySeconds)
{
    const auto limits = apitransport::downloadLimits();
    EXPECT_EQ(limits.connectTimeoutMs, 30000);
    EXPECT_EQ(limits.stallSeconds, 30);
}

// No answer at all, and a body that stops halfway; with the silence limit shortened to 1 s.
// The parameter is how much of the body comes before the silence; -1: not even a header.
class ApiDownloadStallTest : public test::Sandbox, public ::testing::WithParamInterface<int>
{
};

TEST_P(ApiDownloadStallTest, GivesUpOnASilentServer)
{
    auto limits = apitransport::downloadLimits();
    limits.stallSeconds = 1;
    // -1 gives an empty reply. 204800 gives a header and about a fifth of the promised body; the
    // cast to size_t is reached only for values that are not negative.
    const auto reply = GetParam() < 0 ? std::string()
                                      : "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                                            randomBytes((size_t)GetParam());
    RawServer stalled(reply, RawServer::Then::hold);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    const auto result =
        apitransport::download(stalled.baseUrl() + "/a.zip", temp / "a.zip", 0, {}, limits).result;

    // Silence, with or without a header before it, is a stall: the server was reached.
    EXPECT_EQ(result.getErrorMessage(), stalledText);
    // Wide enough for a slow machine, but below the normal 30 s, so it also shows that the
    // shortened limit was used.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 15000.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiDownloadStallTest, ::testing::Values(-1, 200 * 1024));

TEST_F(ApiDownloadTest, OneApiServesConcurrentDownloads)
{
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(
            [&, t]
            {
                const auto file = temp / ("parallel/" + String(t) + ".zip");
                file.getParentDirectory().createDirectory();
                // Each thread writes a file of its own and shares only api and the server.
                // Counting successes leaves the one expectation to the main thread.
                if (api.download(url("/package.zip"), file, {}).wasOk() && contentOf(file) == package)
                    ++right;
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(right.load(), 6);
}
} // namespace
} // namespace lumaret
