// A server that stops ends the connections it still answers, and leaves alone every file that
// has since taken the number of one it closed: in a process that goes on (a test, the window's
// own connection to its display), that number is someone else's.

#include "server/GuardedHttpServer.h"
#include "support/TestServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace lumaret::test
{
namespace
{
TEST(GuardedServerStop, LeavesAloneAFileThatTookAClosedConnectionsNumber)
{
    server::GuardedHttpServer::Limits limits;
    limits.workers = 2;
    server::GuardedHttpServer http(limits);
    http.Get("/ping",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    const int port = http.bindTo("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread listening([&] { http.listen_after_bind(); });
    for (int i = 0; i < 500 && !http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // Answered once, then closed by the server (the end of what it sends): its number is free.
    const int client = connectLocally(port);
    ASSERT_GE(client, 0);
    const std::string request = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), (ssize_t)request.size());
    std::string answer;
    char buffer[1024];
    for (ssize_t got; (got = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
        answer.append(buffer, (size_t)got);
    ::close(client);
    ASSERT_NE(answer.find("pong"), std::string::npos);

    // The lowest free numbers, the closed connection's among them, go to pairs of sockets.
    std::vector<std::pair<int, int>> pairs(4);
    for (auto& [a, b] : pairs)
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        a = ends[0];
        b = ends[1];
    }

    http.stop();
    listening.join();
    http.shutdown();

    for (auto& [a, b] : pairs)
    {
        char byte = 'x';
        EXPECT_EQ(::send(a, &byte, 1, MSG_NOSIGNAL), 1) << "fd " << a << " was shut down";
        EXPECT_EQ(::recv(b, &byte, 1, MSG_DONTWAIT), 1) << "fd " << b << " was shut down";
        EXPECT_EQ(::send(b, &byte, 1, MSG_NOSIGNAL), 1) << "fd " << b << " was shut down";
        EXPECT_EQ(::recv(a, &byte, 1, MSG_DONTWAIT), 1) << "fd " << a << " was shut down";
        ::close(a);
        ::close(b);
    }
}
} // namespace
} // namespace lumaret::test
