#include "support/CuttingProxy.h"
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumaret::test
{
namespace
{
// A listening socket on a free port of 127.0.0.1.
int listenLocally(int backlog, int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, (sockaddr*)&address, sizeof(address));
    ::listen(listener, backlog);
    socklen_t length = sizeof(address);
    ::getsockname(listener, (sockaddr*)&address, &length);
    port = ntohs(address.sin_port);
    return listener;
}
} // namespace

CuttingProxy::CuttingProxy(int upstreamPort) : upstream(upstreamPort)
{
    listener = listenLocally(16, boundPort);
    thread = std::thread([this] { serve(); });
}

CuttingProxy::~CuttingProxy()
{
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
    for (auto& relay : relays)
        relay.join();
    ::close(listener);
}

String CuttingProxy::rewrite(const String& url) const
{
    return url.replace(":" + String(upstream) + "/", ":" + String(boundPort) + "/");
}

void CuttingProxy::serve()
{
    while (!stopping)
    {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::lock_guard<std::mutex> held(relaysLock);
        relays.emplace_back(
            [this, client]
            {
                relay(client);
                ::close(client);
            });
    }
}

// Writes the server's bytes to the client as the settings allow; false once the connection ends.
bool CuttingProxy::passOn(int client, const char* data, juce::int64 bytes, juce::int64& passed, Pacer& pacer)
{
    while (bytes > 0 && !stopping)
    {
        const auto cut = limit.load();
        if (cut >= 0 && passed >= cut)
            return false;
        const auto stall = stallLimit.load();
        const auto perSecond = rate.load();
        if (stall >= 0 && passed >= stall)
        {
            juce::Thread::sleep(10);
            continue;
        }
        auto n = bytes;
        if (cut >= 0)
            n = std::min(n, cut - passed);
        if (stall >= 0)
            n = std::min(n, stall - passed);
        // A slice of a twentieth of a second's worth at a time, so that the rate is even.
        if (perSecond > 0)
            n = std::min(n, std::max<juce::int64>(1, perSecond / 20));
        if (::write(client, data, (size_t)n) != n)
            return false;
        data += n;
        bytes -= n;
        passed += n;
        total += n;
        if (const auto wait = pacer.sent(n, perSecond); wait >= 1.0)
            juce::Thread::sleep((int)wait); // the fraction left is kept by the pacer's due time
    }
    const auto cut = limit.load();
    return !stopping && !(cut >= 0 && passed >= cut);
}

void CuttingProxy::relay(int client)
{
    const int server = connectLocally(upstream);
    if (server < 0)
        return;
    juce::int64 passed = 0;
    Pacer pacer;
    std::vector<char> buffer(64 * 1024);
    while (!stopping)
    {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, 100) < 0)
            break;
        if (ends[0].revents != 0)
        {
            const auto n = ::read(client, buffer.data(), buffer.size());
            if (n <= 0 || ::write(server, buffer.data(), (size_t)n) != n)
                break;
        }
        if (ends[1].revents != 0)
        {
            const auto n = ::read(server, buffer.data(), buffer.size());
            if (n <= 0 || !passOn(client, buffer.data(), n, passed, pacer))
                break;
        }
    }
    ::close(server);
}

UnansweredPort::UnansweredPort()
{
    // A backlog of 0 holds one connection that is never accepted; once it is taken, the system
    // drops every further attempt unanswered, and the client waits.
    listener = listenLocally(0, boundPort);
    filler = connectLocally(boundPort);
}

UnansweredPort::~UnansweredPort()
{
    ::close(filler);
    ::close(listener);
}
} // namespace lumaret::test
