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
} // namespace

CuttingProxy::CuttingProxy(int upstreamPort) : upstream(upstreamPort)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, (sockaddr*)&address, sizeof(address));
    ::listen(listener, 16);
    socklen_t length = sizeof(address);
    ::getsockname(listener, (sockaddr*)&address, &length);
    boundPort = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
}

CuttingProxy::~CuttingProxy()
{
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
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
        relay(client); // one connection at a time: a download is one
        ::close(client);
    }
}

void CuttingProxy::relay(int client)
{
    const int server = connectLocally(upstream);
    if (server < 0)
        return;
    juce::int64 passed = 0;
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
            auto n = ::read(server, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            const auto cut = limit.load();
            if (cut >= 0 && passed + n > cut)
                n = (ssize_t)(cut - passed);
            if (n > 0 && ::write(client, buffer.data(), (size_t)n) != n)
                break;
            passed += n;
            total += n;
            if (cut >= 0 && passed >= cut)
                break;
        }
    }
    ::close(server);
}
} // namespace lumaret::test
