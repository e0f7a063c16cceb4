#pragma once

#include "support/Pacer.h"
#include "support/TestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace lumaret::test
{
/** A TCP relay on 127.0.0.1 in front of a server, counting the bytes the server sends through it,
    and able to spoil what it passes on as a bad network does: cut every connection once a number
    of bytes has passed, pass the server's bytes on slowly, or hold them back (a stall) while the
    connection stays open. Each connection is relayed on a thread of its own.

        CuttingProxy proxy(server->port());
        proxy.cutAfter(1000);        // every connection ends after 1000 bytes from the server
        proxy.limitRate(5000);       // the server's bytes pass at 5 KB/s
        proxy.stallAfter(0);         // nothing from the server passes (the request is never answered)
        String address = proxy.rewrite(url);   // the same address, reached through the relay

    The settings apply at once, to open connections too; ~CuttingProxy ends every connection. */
class CuttingProxy
{
public:
    explicit CuttingProxy(int upstreamPort);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    /** Cuts each later connection after this many bytes from the server; negative for never. */
    void cutAfter(juce::int64 bytes) { limit = bytes; }

    /** Holds back the server's bytes on each connection once this many have passed on it (the
        connection stays open, silent); negative for never. */
    void stallAfter(juce::int64 bytes) { stallLimit = bytes; }

    /** Passes the server's bytes on at about this many a second; 0 for as fast as they come. */
    void limitRate(juce::int64 bytesPerSecond) { rate = bytesPerSecond; }

    /** Bytes the server has sent through the relay so far (headers included). */
    juce::int64 served() const { return total.load(); }

    int port() const { return boundPort; }

    /** An address of the upstream server, pointed at the relay instead. */
    String rewrite(const String& url) const;

private:
    void serve();
    void relay(int client);
    bool passOn(int client, const char* data, juce::int64 bytes, juce::int64& passed, Pacer& pacer);

    int upstream;
    int listener = -1;
    int boundPort = 0;
    std::atomic<juce::int64> limit{-1};
    std::atomic<juce::int64> stallLimit{-1};
    std::atomic<juce::int64> rate{0};
    std::atomic<juce::int64> total{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::mutex relaysLock;
    std::vector<std::thread> relays;
};

/** A port on 127.0.0.1 where a connection is never completed: the attempt waits, as for a server
    that can't be reached, until the client gives up. */
class UnansweredPort
{
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int port() const { return boundPort; }

private:
    int listener = -1;
    int filler = -1;
    int boundPort = 0;
};
} // namespace lumaret::test
