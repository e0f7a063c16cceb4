/*
 * Gives client tests loopback servers in three forms: httplib with real routes, a raw socket that
 * replies with fixed bytes, and the built server as a child process. The first two serve on a
 * thread that their destructor ends and joins; the third is found through the address it prints,
 * and is ended by signal and reaped. Small socket helpers supply free ports, timed waits and plain
 * connections.
 */
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace lumaret::test
{
namespace
{
String localAddress(int port)
{
    return "http://127.0.0.1:" + String(port);
}

// A listening socket on 127.0.0.1 and a free port; -1 on failure.
int listenLocally(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The address still has port 0, so bind picks a free one; getsockname then writes the chosen
    // port back into it.
    if (::bind(fd, (sockaddr*)&address, sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, (sockaddr*)&address, &length) != 0)
    {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Also true on hang-up or error, so that the read that follows can report them; false after the
// timeout.
bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}
} // namespace

TestServer::TestServer(const std::function<void(httplib::Server&)>& routes)
{
    routes(http);
    boundPort = http.bind_to_any_port("127.0.0.1");
    EXPECT_GT(boundPort, 0) << "the test server could not listen";
    thread = std::thread([this] { http.listen_after_bind(); });
    // Waits up to about 2 s (1000 times 2 ms) for the server to run, so that a test does not start
    // ahead of it.
    for (int i = 0; i < 1000 && !http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestServer::~TestServer()
{
    http.stop();
    if (thread.joinable())
        thread.join();
}

String TestServer::baseUrl() const
{
    return localAddress(boundPort);
}

RawServer::RawServer(std::string replyBytes, Then afterwards) : reply(std::move(replyBytes)), then(afterwards)
{
    listener = listenLocally(boundPort);
    EXPECT_GE(listener, 0) << "the raw test server could not listen";
    // Started last: serve() reads the listener, and returns at once when that is -1.
    thread = std::thread([this] { serve(); });
}

RawServer::~RawServer()
{
    stopping = true;
    // Joined before the sockets are closed, because serve() still uses them and adds to held
    // without a lock; its 20 ms polls let it notice stopping soon.
    if (thread.joinable())
        thread.join();
    for (const int fd : held)
        ::close(fd);
    if (listener >= 0)
        ::close(listener);
}

String RawServer::baseUrl() const
{
    return localAddress(boundPort);
}

void RawServer::serve()
{
    while (!stopping && listener >= 0)
    {
        if (!readable(listener, 20))
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        // The whole request, so that closing afterwards is an orderly end and not a reset.
        std::string request;
        size_t headerEnd = std::string::npos;
        size_t wanted = 0;
        char buffer[8192];
        while (!stopping)
        {
            // The 4 is the length of the blank line's mark: a 50-byte header with Content-Length
            // 10 is complete at 64 bytes. Without a Content-Length, wanted stays 0 and the blank
            // line ends the request.
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + wanted)
                break;
            if (!readable(connection, 20))
                continue;
            const auto count = ::recv(connection, buffer, sizeof(buffer), 0);
            if (count <= 0)
                break;
            request.append(buffer, (size_t)count);
            if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos)
            {
                auto header = String(request.substr(0, headerEnd)).toLowerCase();
                const auto at = header.indexOf("content-length:");
                if (at >= 0)
                    wanted = (size_t)header.substring(at + 15).trim().getLargeIntValue();
            }
        }
        ++received;

        for (size_t sent = 0; sent < reply.size() && !stopping;)
        {
            // May take only part of the reply, hence the loop. MSG_NOSIGNAL turns a client that
            // has gone into an error here instead of a SIGPIPE that could end the test program.
            const auto count = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += (size_t)count;
        }

        if (then == Then::hold)
            held.push_back(connection);
        else
        {
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }
}

ServerProcess::ServerProcess(const juce::StringArray& arguments, int startTimeoutMs)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;

    const auto program = buildDir().getChildFile("lumaret-server").getFullPathName().toStdString();
    std::vector<std::string> words{program};
    for (const auto& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, so the child keeps only this copy as its standard output.
    // With the parent's write end closed too, a child that exits early gives end of file instead
    // of using up the timeout.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t child = -1;
    const bool spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!spawned)
    {
        ::close(out[0]);
        return;
    }
    pid = child;

    // The first line is the address; it comes as soon as the server listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    // Without a full line in time the address stays empty: running() is false, but pid is kept so
    // that the destructor still ends the child.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        if (!readable(out[0], 50))
            continue;
        char buffer[256];
        const auto count = ::read(out[0], buffer, sizeof(buffer));
        if (count <= 0)
            break;
        line.append(buffer, (size_t)count);
    }
    ::close(out[0]);
    if (line.find('\n') != std::string::npos)
        address = String(line.substr(0, line.find('\n'))).trim();
}

ServerProcess::~ServerProcess()
{
    stop();
}

int ServerProcess::stop()
{
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    // Polls up to 1000 times, 10 ms apart. Once the child is reaped, pid goes back to -1, so a
    // second call, such as the destructor's, signals nothing.
    for (int i = 0; i < 1000; ++i)
    {
        const auto done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
        {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
    return -1;
}

int connectLocally(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, (sockaddr*)&address, sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

int closedPort()
{
    int port = 0;
    // Listening briefly makes the kernel pick a free port, which is given up again by the close;
    // port stays 0 on failure.
    const int fd = listenLocally(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}
} // namespace lumaret::test
