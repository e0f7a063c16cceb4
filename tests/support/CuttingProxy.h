#pragma once

#include "support/TestSupport.h"

#include <atomic>
#include <thread>

namespace lumaret::test
{
/** A TCP relay on 127.0.0.1 in front of a server, counting the bytes the server sends through it,
    and able to cut every connection once a number of bytes has passed: a connection that breaks off
    mid-answer, as on a bad network.

        CuttingProxy proxy(server->port());
        proxy.cutAfter(1000);   // every connection ends after 1000 bytes from the server
        String address = proxy.rewrite(url);   // the same address, reached through the relay */
class CuttingProxy
{
public:
    explicit CuttingProxy(int upstreamPort);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    /** Cuts each later connection after this many bytes from the server; negative for never. */
    void cutAfter(juce::int64 bytes) { limit = bytes; }

    /** Bytes the server has sent through the relay so far (headers included). */
    juce::int64 served() const { return total.load(); }

    int port() const { return boundPort; }

    /** An address of the upstream server, pointed at the relay instead. */
    String rewrite(const String& url) const;

private:
    void serve();
    void relay(int client);

    int upstream;
    int listener = -1;
    int boundPort = 0;
    std::atomic<juce::int64> limit{-1};
    std::atomic<juce::int64> total{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};
} // namespace lumaret::test
