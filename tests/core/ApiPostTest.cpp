/*
 * Posts JSON to servers on the local machine and checks how the answer becomes a status, a
 * sentence for the user and parsed JSON. Most tests go through Api::post; those that need shorter
 * time limits call apitransport::post with a changed copy of postLimits(). Status 0 stands for an
 * answer that was not received whole or a request that was not sent, and the unanswered flag tells
 * a server that stayed silent from one that was not reached or broke off. Handlers run on the
 * server's threads, so what they record is locked or atomic.
 */
#include "core/Api.h"
#include "core/ApiTransport.h"

#include "support/CuttingProxy.h"
#include "support/Messages.h"
#include "support/TestServer.h"

namespace lumaret
{
namespace
{
using test::RawServer;
using test::TestServer;
using test::unreachable;

// The var shares ownership of the object by reference count, so the plain new needs no delete.
// Each call builds a new object with the properties in the same order, so two calls give the same
// JSON text; the comparison of the sent body relies on that.
var payload()
{
    auto* object = new juce::DynamicObject();
    object->setProperty("platform", "mac");
    object->setProperty("arch", "arm64");
    return var(object);
}

// An empty body sets no content and no content type, leaving an answer with a status alone.
void reply(httplib::Response& res, int status, const std::string& body, const char* type = "application/json")
{
    res.status = status;
    if (!body.empty())
        res.set_content(body, type);
}

TEST(ApiPostTest, SendsOneLineJsonWithItsHeadersAndReadsTheAnswer)
{
    // The handler fills seen on a server thread while the test reads it on its own, so both sides
    // take this lock.
    std::mutex lock;
    httplib::Request seen;
    TestServer server(
        [&](httplib::Server& s)
        {
            s.Post("/v1/library",
                   [&](const httplib::Request& req, httplib::Response& res)
                   {
                       std::lock_guard<std::mutex> held(lock);
                       seen = req;
                       reply(res, 200, R"({"products": [], "app": {"version": "1.0.3"}})");
                   });
        });

    const auto response = Api(server.baseUrl()).post("/v1/library", payload());

    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.message.isEmpty());
    EXPECT_EQ(response.json["app"]["version"].toString(), "1.0.3");
    std::lock_guard<std::mutex> held(lock);
    EXPECT_EQ(seen.method, "POST");
    // The true asks JUCE for the text on a single line, the form that the request must have.
    EXPECT_EQ(seen.body, juce::JSON::toString(payload(), true).toStdString());
    EXPECT_EQ(seen.body.find('\n'), std::string::npos);
    EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(seen.get_header_value("Accept"), "application/json");
    // libcurl can add "Expect: 100-continue" to a POST and then wait for the server's go-ahead
    // before it sends the body.
    EXPECT_FALSE(seen.has_header("Expect"));
}

// Shared by the table and the test, which compares the expected sentence with it to work out
// whether the unreadable flag must be set.
const char* const unreadable = "The server's answer couldn't be read. Try again shortly.";

// jsonIsVoid is separate from the message because a body can parse and still be a failure, as an
// error object or a list does.
struct AnswerCase
{
    int status;
    std::string body;
    int expectedStatus;
    const char* expectedMessage; // empty: success
    bool jsonIsVoid;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.status << " with " << c.body.size() << " bytes";
}

class ApiPostAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(ApiPostAnswerTest, TurnsTheAnswerIntoStatusAndSentence)
{
    const auto& c = GetParam();
    TestServer server(
        [&](httplib::Server& s)
        {
            s.Post("/v1/library",
                   [&](const httplib::Request&, httplib::Response& res) {
                       // A body that starts with "{" is labelled JSON and any other HTML. The list
                       // in the table is therefore sent as text/html and is still parsed, so
                       // parsing does not depend on the label.
                       reply(res, c.status, c.body,
                             c.body.rfind("{", 0) == 0 ? "application/json" : "text/html");
                   });
        });

    const auto response = Api(server.baseUrl()).post("/v1/library", payload());

    EXPECT_EQ(response.status, c.expectedStatus);
    EXPECT_EQ(response.message, String(c.expectedMessage));
    EXPECT_EQ(response.json.isVoid(), c.jsonIsVoid);
    // No message means success, so the expected outcome follows from the sentence and needs no
    // column of its own.
    EXPECT_EQ(response.succeeded(), String(c.expectedMessage).isEmpty());
    EXPECT_EQ(response.unreadable, String(c.expectedMessage) == unreadable);
    // The size is that of the body received, whether or not it could be parsed.
    EXPECT_EQ(response.bodyBytes, (int64)c.body.size());
}

// An error uses the server's message member if there is one, otherwise a sentence with the status.
// In the 500 row with only an "error" member, the JSON is kept but the general sentence is used.
// Text after the closing brace makes the whole body unreadable. 201 with an object succeeds, so
// success is not tied to 200.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiPostAnswerTest,
    ::testing::Values(AnswerCase{404, R"({"message": "This product isn't in the catalogue."})", 404,
                                 "This product isn't in the catalogue.", false},
                      AnswerCase{404, "", 404, "The server returned an error (404). Try again shortly.",
                                 true},
                      AnswerCase{503, "<html>Down for maintenance</html>", 503,
                                 "The server returned an error (503). Try again shortly.", true},
                      AnswerCase{500, R"({"error": "no message member"})", 500,
                                 "The server returned an error (500). Try again shortly.", false},
                      // A success whose body isn't a JSON object can't be read: a failure.
                      AnswerCase{200, "<html>not json</html>", 200, unreadable, true},
                      AnswerCase{204, "", 204, unreadable, true},
                      AnswerCase{200, R"({"products": []}garbage)", 200, unreadable, true},
                      AnswerCase{200, R"([{"products": []}])", 200, unreadable, false},
                      AnswerCase{201, R"({"ok": true})", 201, "", false}));

TEST(ApiPostTest, DoesNotFollowARedirect)
{
    std::atomic<int> followed{0};
    TestServer server(
        [&](httplib::Server& s)
        {
            s.Post("/v1/library",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/v1/moved"); });
            // Counted for POST and for GET, since a client that follows a 302 may change the
            // method to GET.
            s.Post("/v1/moved",
                   [&](const httplib::Request&, httplib::Response& res)
                   {
                       ++followed;
                       reply(res, 200, "{}");
                   });
            s.Get("/v1/moved",
                  [&](const httplib::Request&, httplib::Response& res)
                  {
                      ++followed;
                      reply(res, 200, "{}");
                  });
        });

    const auto response = Api(server.baseUrl()).post("/v1/library", payload());

    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.message, "The server returned an error (302). Try again shortly.");
    EXPECT_EQ(followed.load(), 0);
}

TEST(ApiPostTest, RefusesAnInsecureAddressWithoutConnecting)
{
    // This server would answer if it were contacted, so a request count of 0 shows that the
    // address was refused beforehand.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", RawServer::Then::close);
    // The local machine written as a number: it would connect, but the rule names the host exactly.
    const auto response = Api("http://2130706433:" + String(server.port())).post("/v1/library", payload());

    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.message, "The server's address is not secure.");
    EXPECT_TRUE(response.json.isVoid());
    EXPECT_EQ(server.requests(), 0);

    EXPECT_EQ(Api("http://api.example.com").post("/v1/library", payload()).message,
              "The server's address is not secure.");
}

TEST(ApiPostTest, TheLocalMachineIsReachedWithoutTheEnvironmentsProxy)
{
    // Stands in as the proxy and answers 502. Had the request gone through it, both the status and
    // the request count would differ.
    RawServer proxy("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", RawServer::Then::close);
    test::ScopedEnv httpProxy("http_proxy", proxy.baseUrl());
    test::ScopedEnv allProxy("ALL_PROXY", proxy.baseUrl());
    TestServer server(
        [](httplib::Server& s) {
            s.Post("/v1/library",
                   [](const httplib::Request&, httplib::Response& res) { reply(res, 200, "{}"); });
        });

    EXPECT_EQ(Api(server.baseUrl()).post("/v1/library", payload()).status, 200);
    EXPECT_EQ(proxy.requests(), 0);
}

TEST(ApiPostTest, NoServerMeansNoConnection)
{
    const auto response =
        Api("http://127.0.0.1:" + String(test::closedPort())).post("/v1/library", payload());
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.message, unreachable);
    // unanswered is for a server that took the request and stayed silent. Here there was no
    // connection at all.
    EXPECT_FALSE(response.unanswered);
}

TEST(ApiPostTest, AnAnswerCutShortIsNoAnswer)
{
    // The header promises 200 bytes but only 15 follow. The 200 status had already arrived, and
    // the response must still report 0, or half an answer would pass for a success.
    RawServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"products\": []",
        RawServer::Then::close);
    const auto response = Api(server.baseUrl()).post("/v1/library", payload());
    EXPECT_EQ(response.status, 0);
    // The server was reached: the connection broke off.
    EXPECT_EQ(response.message, "The connection to Lumaret's server broke off. Try again shortly.");
    EXPECT_FALSE(response.unanswered);
    EXPECT_TRUE(response.json.isVoid());
}

TEST(ApiPostTest, TimeOutsAreTwentySeconds)
{
    const auto limits = apitransport::postLimits();
    EXPECT_EQ(limits.connectTimeoutMs, 20000);
    EXPECT_EQ(limits.stallSeconds, 20);
}

// No answer at all, and an answer that stops halfway; with the silence limit shortened to 1 s.
// The parameter is how much of the body comes before the silence; -1: not even a header.
class ApiPostStallTest : public ::testing::TestWithParam<int>
{
};

TEST_P(ApiPostStallTest, GivesUpOnASilentServer)
{
    auto limits = apitransport::postLimits();
    limits.stallSeconds = 1;
    // -1 sends nothing at all. 5 sends the header and the first five characters of the body, out
    // of 100 promised.
    const auto reply = GetParam() < 0 ? std::string()
                                      : "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" +
                                            std::string("{\"products\": []}").substr(0, (size_t)GetParam());
    RawServer server(reply, RawServer::Then::hold);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    const auto response = apitransport::post(server.baseUrl(), "/v1/library", payload(), limits);

    EXPECT_EQ(response.status, 0);
    // The server took the request: it was reached, but didn't answer.
    EXPECT_EQ(response.message, test::unanswered);
    EXPECT_TRUE(response.unanswered);
    // libcurl averages the speed over a few seconds, so "1 s" of silence is noticed within ~8 s.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 15000.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiPostStallTest, ::testing::Values(-1, 5));

TEST(ApiPostTest, AConnectionNeverMadeIsAServerNotReached)
{
    test::UnansweredPort nowhere;
    auto limits = apitransport::postLimits();
    // Shortened from 20 s so that the test ends quickly. The sentence must be the same as for a
    // closed port.
    limits.connectTimeoutMs = 500;
    const auto response =
        apitransport::post("http://127.0.0.1:" + String(nowhere.port()), "/v1/library", payload(), limits);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.message, unreachable);
}

// Streams a body of the given size without holding it.
void serveLarge(httplib::Server& s, int status, size_t size)
{
    s.Post("/v1/library",
           [status, size](const httplib::Request&, httplib::Response& res)
           {
               res.status = status;
               res.set_content_provider(size, "application/json",
                                        [](size_t, size_t length, httplib::DataSink& sink)
                                        {
                                            // One block of 1 MiB is shared by all calls. The
                                            // server asks again with the length still to send, and
                                            // std::min cuts the last piece to fit.
                                            static const std::string block(1 << 20, ' ');
                                            return sink.write(block.data(), std::min(length, block.size()));
                                        });
           });
}

TEST(ApiPostTest, AnOversizedAnswerFailsInsteadOfFillingMemory)
{
    // 8 MiB beyond the limit, and computed from it, so the body stays too large if the limit is
    // changed.
    const auto size = (size_t)apitransport::postLimits().maxAnswerBytes + (8u << 20);
    {
        TestServer server([&](httplib::Server& s) { serveLarge(s, 200, size); });
        const auto response = Api(server.baseUrl()).post("/v1/library", payload());
        EXPECT_EQ(response.status, 0) << "an answer that was not read whole must not count as success";
        EXPECT_EQ(response.message, "The server returned an error (200). Try again shortly.");
    }
    {
        // An error keeps its status when its body is too large, since it is a failure either way.
        // Only the 200 above has to be turned into 0.
        TestServer server([&](httplib::Server& s) { serveLarge(s, 500, size); });
        const auto response = Api(server.baseUrl()).post("/v1/library", payload());
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.message, "The server returned an error (500). Try again shortly.");
    }
}

TEST(ApiPostTest, OneApiServesManyThreadsAtOnce)
{
    TestServer server(
        [](httplib::Server& s) {
            // Sends the request's body back, so each answer carries the number its own request was
            // given.
            s.Post("/echo",
                   [](const httplib::Request& req, httplib::Response& res) { reply(res, 200, req.body); });
        });
    const Api api(server.baseUrl());

    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 10; ++i)
                {
                    auto* object = new juce::DynamicObject();
                    // Unique over all threads: request 7 of thread 3 sends 307. An answer handed
                    // to the wrong caller would therefore not be counted.
                    object->setProperty("n", t * 100 + i);
                    const auto response = api.post("/echo", var(object));
                    if (response.status == 200 && (int)response.json["n"] == t * 100 + i)
                        ++right;
                }
            });
    for (auto& thread : threads)
        thread.join();
    // 8 threads with 10 requests each.
    EXPECT_EQ(right.load(), 80);
}
} // namespace
} // namespace lumaret
