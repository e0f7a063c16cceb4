// The program under connections that a hostile or broken peer opens: many idle ones, some sending
// their header a byte a second, a chunked body that never ends. Bounded in count and time, on the
// loopback interface only.

#include "ServerFixture.h"
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace lumaret::test
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int idleConnections = 200, slowConnections = 40;

/** A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM"), or -1. */
long statusKb(int pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

class ServerUnderLoad : public CatalogueFixture
{
protected:
    ServerUnderLoad() : program({"--catalogue", catalogue.getFullPathName(), "--port", "0", "--quiet"})
    {
        port = program.baseUrl().getTrailingIntValue();
    }

    /** Seconds until a normal library request is answered (with 200), or a huge figure. */
    double libraryAnswerSeconds()
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        const auto start = Clock::now();
        const auto res =
            client.Post("/v1/library", R"({"platform": "mac", "arch": "arm64"})", "application/json");
        const std::chrono::duration<double> taken = Clock::now() - start;
        return res && res->status == 200 ? taken.count() : 1e9;
    }

    ServerProcess program;
    int port = 0;
};

TEST_F(ServerUnderLoad, AnswersAtOnceWhileIdleAndSlowConnectionsAreOpen)
{
    ASSERT_TRUE(program.running());
    const auto idleKb = statusKb(program.processId(), "VmRSS");

    std::vector<int> idle, slow;
    for (int i = 0; i < idleConnections; ++i)
        idle.push_back(connectLocally(port));
    for (int i = 0; i < slowConnections; ++i)
        slow.push_back(connectLocally(port));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1) + std::count(slow.begin(), slow.end(), -1), 0);

    // A header that would take minutes to arrive, one byte a second on every slow connection.
    std::atomic<bool> done{false};
    std::thread trickle(
        [&]
        {
            const std::string header = "POST /v1/library HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                       "application/json\r\nContent-Length: 38\r\n\r\n";
            for (size_t next = 0; !done && next < header.size(); ++next)
            {
                for (const int fd : slow)
                    ::send(fd, &header[next], 1, MSG_NOSIGNAL);
                for (int i = 0; i < 20 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });

    // Long enough for every connection to be taken in and for the slow ones to have begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto seconds = libraryAnswerSeconds();
    const auto peakKb = statusKb(program.processId(), "VmHWM");
    done = true;
    trickle.join();
    for (const int fd : idle)
        ::close(fd);
    for (const int fd : slow)
        ::close(fd);

    EXPECT_LT(seconds, 3.0) << "the answer was held up by idle and slow connections";
    std::cout << "library answered after " << seconds << " s with " << idleConnections << " idle and "
              << slowConnections << " slow connections open; resident memory " << idleKb << " kB idle, peak "
              << peakKb << " kB" << std::endl;
    EXPECT_LT(peakKb - idleKb, 16 * 1024);
}

/** Sends a chunked POST of 100 MiB in chunks of 16 KiB until the server answers or stops reading;
    returns the head of its answer. */
std::string postChunked(int port, const std::string& path)
{
    const int fd = connectLocally(port);
    if (fd < 0)
        return {};
    const std::string header = "POST " + path +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n";
    ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
    const std::string chunk = "4000\r\n" + std::string(16 * 1024, '{') + "\r\n";
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    bool answered = false;
    for (int sent = 0; sent < 6400 && !answered && Clock::now() < deadline; ++sent)
        for (size_t offset = 0; offset < chunk.size() && !answered && Clock::now() < deadline;)
        {
            pollfd entry{fd, POLLIN | POLLOUT, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            answered = (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (!answered && (entry.revents & POLLOUT) != 0)
            {
                const auto written =
                    ::send(fd, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (written > 0)
                    offset += (size_t)written;
            }
        }
    if (!answered)
        ::send(fd, "0\r\n\r\n", 5, MSG_NOSIGNAL);

    std::string response;
    char buffer[4096];
    pollfd entry{fd, POLLIN, 0};
    while (response.find("\r\n\r\n") == std::string::npos && ::poll(&entry, 1, 10000) > 0)
    {
        const auto count = ::recv(fd, buffer, sizeof(buffer), 0);
        if (count <= 0)
            break;
        response.append(buffer, (size_t)count);
    }
    ::close(fd);
    return response;
}

TEST_F(ServerUnderLoad, ChunkedBodyBeyondTheCapIsRefusedAsItArrives)
{
    ASSERT_TRUE(program.running());
    const auto idleKb = statusKb(program.processId(), "VmRSS");

    // The address that reads a body, and one that reads none.
    EXPECT_EQ(postChunked(port, "/v1/library").substr(0, 12), "HTTP/1.1 413");
    EXPECT_EQ(postChunked(port, "/").substr(0, 12), "HTTP/1.1 404");
    const auto peakKb = statusKb(program.processId(), "VmHWM");

    std::cout << "chunked bodies: resident memory " << idleKb << " kB idle, peak " << peakKb << " kB"
              << std::endl;
    EXPECT_LT(peakKb - idleKb, 16 * 1024) << "a body was kept in memory";
}
} // namespace
} // namespace lumaret::test
