#pragma once

#include "support/TestSupport.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumaret::test
{
/** An HTTP server on 127.0.0.1 and a free port, serving the routes a test gives it on a background
    thread, for client tests that need no outside process:

        TestServer server([](httplib::Server& s) {
            s.Post("/v1/library", [](const httplib::Request&, httplib::Response& res) {
                res.status = 404;
                res.set_content(R"({"message": "Nope."})", "application/json");
            });
        });
        Api api(server.baseUrl());   // "http://127.0.0.1:<port>"

    Routes are registered before the server starts (registering later would race with requests).
    The server stops when the object is destroyed, after the requests in progress. */
class TestServer
{
public:
    explicit TestServer(const std::function<void(httplib::Server&)>& routes);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    String baseUrl() const;
    int port() const { return boundPort; }

private:
    httplib::Server http;
    std::thread thread;
    int boundPort = 0;
};

/** A TCP server on 127.0.0.1 for answers a well-behaved HTTP server never gives. For each
    connection it reads one request (header and body), sends `reply` byte for byte, and then
    either closes the connection or, with Then::hold, keeps it open and silent until the object
    is destroyed. With an empty reply and Then::hold, the answer never comes.

        RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this", RawServer::Then::close);
*/
class RawServer
{
public:
    enum class Then
    {
        close,
        hold
    };

    RawServer(std::string reply, Then then);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    String baseUrl() const;
    int port() const { return boundPort; }
    /** How many requests it has received so far. */
    int requests() const { return received.load(); }

private:
    void serve();

    std::string reply;
    Then then;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> received{0};
    std::vector<int> held;
    std::thread thread;
};

/** The built `lumaret-server` program, run as a separate process:

        ServerProcess server({"--catalogue", folder.getFullPathName(), "--port", "0"});
        ASSERT_TRUE(server.running());
        Api api(server.baseUrl());

    The base address is the first line the program prints. The destructor stops it with SIGTERM. */
class ServerProcess
{
public:
    explicit ServerProcess(const juce::StringArray& arguments, int startTimeoutMs = 10000);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool running() const { return pid > 0 && address.isNotEmpty(); }
    String baseUrl() const { return address; }
    int processId() const { return pid; }

    /** Sends SIGTERM and waits (at most 10 s, then SIGKILL); returns the exit status, or -1
        when it had to be killed or was not running. */
    int stop();

private:
    int pid = -1;
    String address;
};

/** A port on 127.0.0.1 that nothing listens on right now: a connection there is refused. */
int closedPort();

/** A connection to 127.0.0.1:port, or -1. */
int connectLocally(int port);
} // namespace lumaret::test
