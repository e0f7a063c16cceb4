// Connections that wait for a request are closed at their deadlines: a new one that sends nothing,
// one that stops half-way through its header, one left idle after an answer. Short deadlines of the
// test's own stand in for the server's seconds.

#include "server/GuardedHttpServer.h"
#include "support/TestServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace lumaret::test
{
namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds headerTime{600}, keepAliveTime{300};

enum class Waiting
{
    silent,     // connected, sent nothing
    halfHeader, // sent part of a request header
    idle        // answered once, sent nothing since
};

struct DeadlineCase
{
    const char* name;
    Waiting waiting;
    milliseconds deadline;
};

class ConnectionDeadlines : public ::testing::TestWithParam<DeadlineCase>
{
protected:
    ConnectionDeadlines()
    {
        server::GuardedHttpServer::Limits limits;
        limits.header = headerTime;
        limits.keepAlive = keepAliveTime;
        limits.workers = 2;
        http = std::make_unique<server::GuardedHttpServer>(limits);
        http->Get("/ping", [](const httplib::Request&, httplib::Response& res)
                  { res.set_content("pong", "text/plain"); });
        port = http->bindTo("127.0.0.1", 0);
        listening = std::thread([this] { http->listen_after_bind(); });
        for (int i = 0; i < 500 && !http->is_running(); ++i)
            std::this_thread::sleep_for(milliseconds(2));
    }

    ~ConnectionDeadlines() override
    {
        http->stop();
        listening.join();
        http->shutdown();
    }

    /** Reads until the server closes the connection; how long that took from `since`, or a
        figure far beyond every deadline when it stayed open for ten seconds. */
    static milliseconds closedAfter(int fd, Clock::time_point since)
    {
        const auto giveUp = since + std::chrono::seconds(10);
        char buffer[4096];
        for (auto now = Clock::now(); now < giveUp; now = Clock::now())
        {
            pollfd p{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<milliseconds>(giveUp - now).count();
            if (::poll(&p, 1, (int)left) <= 0)
                continue;
            const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return std::chrono::duration_cast<milliseconds>(Clock::now() - since);
        }
        return std::chrono::hours(1);
    }

    /** Sends text whole; false when the connection broke. */
    static bool sendAll(int fd, const std::string& text)
    {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size();
    }

    /** Reads one answer to a GET whose body is "pong". */
    static bool readAnswer(int fd)
    {
        std::string received;
        char buffer[4096];
        while (received.find("\r\n\r\npong") == std::string::npos)
        {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return false;
            received.append(buffer, (size_t)got);
        }
        return true;
    }

    std::unique_ptr<server::GuardedHttpServer> http;
    std::thread listening;
    int port = -1;
};

TEST_P(ConnectionDeadlines, CloseTheConnectionWithinASecondOfTheDeadline)
{
    ASSERT_GT(port, 0);
    const auto& c = GetParam();
    const int fd = connectLocally(port);
    ASSERT_GE(fd, 0);
    auto since = Clock::now();

    const std::string request = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (c.waiting == Waiting::halfHeader)
    {
        ASSERT_TRUE(sendAll(fd, request.substr(0, request.size() / 2)));
    }
    if (c.waiting == Waiting::idle)
    {
        ASSERT_TRUE(sendAll(fd, request));
        ASSERT_TRUE(readAnswer(fd));
        since = Clock::now();
    }

    const auto closed = closedAfter(fd, since);
    ::close(fd);
    // The deadline holds (not a close at once), and is kept within about a second.
    EXPECT_GE(closed.count(), c.deadline.count() - 50);
    EXPECT_LE(closed.count(), c.deadline.count() + 1000);
}

INSTANTIATE_TEST_SUITE_P(EachWait, ConnectionDeadlines,
                         ::testing::Values(DeadlineCase{"NewConnectionSendingNothing", Waiting::silent,
                                                        headerTime},
                                           DeadlineCase{"HalfAHeader", Waiting::halfHeader, headerTime},
                                           DeadlineCase{"IdleAfterAnAnswer", Waiting::idle, keepAliveTime}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace lumaret::test
