// Continuing a download: what the client does with each answer a server may give to a Range request.

#include "core/Api.h"
#include "core/Sha256.h"

#include "support/TestServer.h"

#include <mutex>

namespace lumaret
{
namespace
{
using test::contentOf;
using test::randomBytes;
using test::RawServer;
using test::TestServer;

// How a server answers a request for the rest of a file.
enum class Answer
{
    rest,          // 206 with the rest, as asked
    whole,         // 200 with the whole file: Range not supported
    fromElsewhere, // 206, but not from where the kept part ends
    unsatisfiable  // 416
};

struct ResumeCase
{
    const char* name;
    Answer answer;
    bool resumed;
    int requests;
};

class ApiResume : public test::Sandbox, public ::testing::WithParamInterface<ResumeCase>
{
protected:
    const std::string package = randomBytes(700 * 1024 + 17, 11);
    const size_t kept = 300 * 1024 + 5;
    File destination = temp / "package.zip";
    std::mutex lock;
    std::vector<std::string> ranges; // the Range header of every request, "" for none

    void serveWhole(httplib::Response& res, size_t from, int status)
    {
        res.status = status;
        if (status == 206)
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(package.size() - 1) + "/" +
                                                std::to_string(package.size()));
        // Chunked, so that the library sends exactly these bytes and applies no range of its own.
        res.set_chunked_content_provider("application/zip",
                                         [this, from](size_t, httplib::DataSink& sink)
                                         {
                                             sink.write(package.data() + from, package.size() - from);
                                             sink.done();
                                             return true;
                                         });
    }

    void answer(const httplib::Request& req, httplib::Response& res)
    {
        const auto range = req.get_header_value("Range");
        {
            std::lock_guard<std::mutex> held(lock);
            ranges.push_back(range);
        }
        if (range.empty())
            return serveWhole(res, 0, 200);
        switch (GetParam().answer)
        {
        case Answer::rest:
            return serveWhole(res, kept, 206);
        case Answer::whole:
            return serveWhole(res, 0, 200);
        case Answer::fromElsewhere:
            return serveWhole(res, kept - 1000, 206);
        case Answer::unsatisfiable:
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(package.size()));
            return;
        }
    }
};

TEST_P(ApiResume, EndsWithTheWholeFileAndItsDigest)
{
    TestServer server([this](httplib::Server& s)
                      { s.Get("/a.zip", [this](const auto& req, auto& res) { answer(req, res); }); });
    ASSERT_TRUE(destination.replaceWithData(package.data(), kept));

    std::vector<juce::int64> progress;
    const auto done = Api(server.baseUrl())
                          .resume(server.baseUrl() + "/a.zip", destination, (juce::int64)kept,
                                  [&progress](juce::int64 bytes) { progress.push_back(bytes); });

    ASSERT_TRUE(done.result.wasOk()) << done.result.getErrorMessage();
    EXPECT_EQ(contentOf(destination), package);
    EXPECT_EQ(done.sha256, sha256Of(destination));
    EXPECT_EQ(done.resumed, GetParam().resumed);
    ASSERT_EQ((int)ranges.size(), GetParam().requests);
    EXPECT_EQ(ranges.front(), "bytes=" + std::to_string(kept) + "-");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (juce::int64)package.size());
    // A continuation counts from the kept part on; a fresh start from nothing.
    EXPECT_EQ(progress.front() > (juce::int64)kept, GetParam().resumed);
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, ApiResume,
                         ::testing::Values(ResumeCase{"TheRest", Answer::rest, true, 1},
                                           ResumeCase{"WholeFileInstead", Answer::whole, false, 1},
                                           ResumeCase{"RestFromElsewhere", Answer::fromElsewhere, false, 2},
                                           ResumeCase{"Unsatisfiable", Answer::unsatisfiable, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApiResumeKept, ShorterFileThanClaimedIsNotContinued)
{
    test::TempFolder temp;
    std::vector<std::string> ranges;
    TestServer server(
        [&ranges](httplib::Server& s)
        {
            s.Get("/a.zip",
                  [&ranges](const httplib::Request& req, httplib::Response& res)
                  {
                      ranges.push_back(req.get_header_value("Range"));
                      res.set_content("whole file", "application/zip");
                  });
        });
    const auto destination = temp / "a.zip";
    test::writeText(destination, "who");
    const auto done = Api(server.baseUrl()).resume(server.baseUrl() + "/a.zip", destination, 100, {});
    ASSERT_TRUE(done.result.wasOk());
    EXPECT_EQ(ranges, std::vector<std::string>{""});
    EXPECT_EQ(test::readText(destination), "whole file");
}

// A cut connection keeps what arrived, after the kept part when it was being continued, and says
// whether it was: the log tells a continuation cut short from one that couldn't be continued.
TEST(ApiResumeKept, CutConnectionKeepsEveryByteThatArrivedAndSaysWhetherItContinued)
{
    const auto sent = randomBytes(70000, 11); // more than one 64 KiB chunk, less than two
    const std::string kept = "kept part";
    struct Case
    {
        std::string head;
        juce::int64 keptBytes;
        std::string left;
        bool resumed;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n", 0, sent, false},
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 9-200008/200009\r\nContent-Length: "
         "200000\r\n\r\n",
         (juce::int64)kept.size(), kept + sent, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.head.substr(0, 15));
        test::TempFolder temp;
        RawServer cut(c.head + sent, RawServer::Then::close);
        const auto destination = temp / "a.zip";
        test::writeText(destination, kept);
        const auto done = Api(cut.baseUrl()).resume(cut.baseUrl() + "/a.zip", destination, c.keptBytes, {});
        EXPECT_EQ(done.result.getErrorMessage(),
                  "The connection to Lumaret's server broke off during the download.");
        EXPECT_EQ(contentOf(destination), c.left);
        EXPECT_EQ(done.resumed, c.resumed);
    }
}
} // namespace
} // namespace lumaret
