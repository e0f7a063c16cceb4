#pragma once

#include <httplib.h>

#include <openssl/ssl.h>

#include <chrono>
#include <memory>

namespace lumaret::server
{
/** The library's HTTP server with connections handled as a server on a network must: a connection
    holds a worker thread only from the moment its request header is complete until its answer is
    sent. Until then (new, idle between requests, or sending its header slowly) it waits in one
    event loop, within deadlines, costing a socket and a small buffer. Plain HTTP, or HTTPS over a
    TLS context of its own.

    Routes and options are set on it as on httplib::Server; stop() ends the listening, shutdown()
    (also done by the destructor) closes every connection once the listening thread has ended. */
class GuardedHttpServer : public httplib::Server
{
public:
    struct Limits
    {
        /** From an answer to the first byte of the next request on the same connection. */
        std::chrono::milliseconds keepAlive{5000};
        /** From a new connection, or the first byte of a request, to the end of its header. */
        std::chrono::milliseconds header{10000};
        /** From the end of a header to the end of its body. */
        std::chrono::milliseconds body{10000};
        /** For each part of an answer the peer must accept. */
        std::chrono::milliseconds write{60000};
        /** Bytes of header (and the start of a body) buffered while waiting for the header's end. */
        size_t headerBytes = 16 * 1024;
        int workers = 32;
        /** Connections beyond this are closed at once. */
        int connections = 4096;
        int requestsPerConnection = 100;
    };

    /** With tls (owned from here on), connections speak HTTPS. */
    explicit GuardedHttpServer(Limits limits, SSL_CTX* tls = nullptr);
    ~GuardedHttpServer() override;

    /** Binds to the address and port (0: any free one) with a queue of pending connections long
        enough for a burst of them; the port, or -1. */
    int bindTo(const std::string& host, int port);

    /** Closes every connection and ends the workers; call after the listening thread has ended. */
    void shutdown();

    /** From a handler: the connection closes once this answer is sent, after what the peer still
        sends is read and dropped for a moment (so that it sees the answer, not a reset). Needed when
        a request body was left unread. */
    static void closeAfterAnswer();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool answer(httplib::Stream& stream, bool last, bool& peerCloses);

    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace lumaret::server
