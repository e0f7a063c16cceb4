#include "server/GuardedHttpServer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumaret::server
{
namespace
{
using Clock = std::chrono::steady_clock;

thread_local bool closeRequested = false;

struct Connection
{
    int fd = -1;
    SSL* ssl = nullptr;
    bool handshaken = false;
    bool wantsWrite = false; // TLS can't go on until the socket takes more
    bool draining = false;   // answered for the last time: what still comes is dropped
    bool idle = false;       // waiting for the first byte of a request
    std::string pending;     // received, not yet read by the request's parser
    Clock::time_point deadline;
    int requests = 0;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (ssl != nullptr)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }
};
using ConnectionPtr = std::unique_ptr<Connection>;

bool headerIsWhole(const std::string& bytes)
{
    return bytes.find("\r\n\r\n") != std::string::npos;
}

/** poll() on one socket until the time given; its events, or 0 once the time is up. */
int waitFor(int fd, short events, Clock::time_point until)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, (int)std::min<long long>(left, INT_MAX));
        if (ready > 0)
            return entry.revents;
        if (ready == 0 || errno != EINTR)
            return 0;
    }
}

/** The events a TLS call that could not go on is waiting for; 0 for a failure. */
short tlsWants(SSL* ssl, int result)
{
    switch (SSL_get_error(ssl, result))
    {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        return 0;
    }
}

/** A write to a peer that has gone fails with EPIPE instead of a signal that ends the process. */
void ignoreBrokenPipesOnThisThread()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int got = peer ? ::getpeername(fd, (sockaddr*)&address, &length)
                         : ::getsockname(fd, (sockaddr*)&address, &length);
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (got == 0 && ::getnameinfo((sockaddr*)&address, length, host, sizeof(host), service, sizeof(service),
                                  NI_NUMERICHOST | NI_NUMERICSERV) == 0)
    {
        ip = host;
        port = std::atoi(service);
    }
}

/** One request's view of its connection: first what arrived with the header, then the socket, with a
    deadline for the whole of the rest of the request and one for each part of the answer. */
class ConnectionStream : public httplib::Stream
{
public:
    ConnectionStream(Connection& c, Clock::time_point readUntil, std::chrono::milliseconds writeTime)
        : connection(c), readDeadline(readUntil), writeTimeout(writeTime)
    {
    }

    bool broken() const { return failed; }

    bool is_readable() const override
    {
        return !connection.pending.empty() ||
               (connection.ssl != nullptr && SSL_pending(connection.ssl) > 0) ||
               (waitFor(connection.fd, POLLIN, readDeadline) & POLLIN) != 0;
    }

    bool is_writable() const override
    {
        const int events = waitFor(connection.fd, POLLOUT, Clock::now() + writeTimeout);
        return (events & POLLOUT) != 0 && (events & (POLLERR | POLLHUP)) == 0;
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!connection.pending.empty())
        {
            const auto count = std::min(size, connection.pending.size());
            std::memcpy(ptr, connection.pending.data(), count);
            connection.pending.erase(0, count);
            return (ssize_t)count;
        }
        for (;;)
        {
            short wanted = POLLIN;
            if (connection.ssl != nullptr)
            {
                const int got = SSL_read(connection.ssl, ptr, (int)std::min<size_t>(size, INT_MAX));
                if (got > 0)
                    return got;
                if (SSL_get_error(connection.ssl, got) == SSL_ERROR_ZERO_RETURN)
                    return 0;
                wanted = tlsWants(connection.ssl, got);
            }
            else
            {
                const auto got = ::recv(connection.fd, ptr, size, 0);
                if (got >= 0)
                    return got;
                if (errno == EINTR)
                    continue;
                wanted = (errno == EAGAIN || errno == EWOULDBLOCK) ? POLLIN : 0;
            }
            if (wanted == 0 || waitFor(connection.fd, wanted, readDeadline) == 0)
                return fail();
        }
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        const auto until = Clock::now() + writeTimeout;
        for (;;)
        {
            short wanted = POLLOUT;
            if (connection.ssl != nullptr)
            {
                const int sent = SSL_write(connection.ssl, ptr, (int)std::min<size_t>(size, INT_MAX));
                if (sent > 0)
                    return sent;
                wanted = tlsWants(connection.ssl, sent);
            }
            else
            {
                const auto sent = ::send(connection.fd, ptr, size, MSG_NOSIGNAL);
                if (sent >= 0)
                    return sent;
                if (errno == EINTR)
                    continue;
                wanted = (errno == EAGAIN || errno == EWOULDBLOCK) ? POLLOUT : 0;
            }
            if (wanted == 0 || waitFor(connection.fd, wanted, until) == 0)
                return fail();
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(connection.fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(connection.fd, false, ip, port);
    }
    socket_t socket() const override { return connection.fd; }

private:
    ssize_t fail()
    {
        failed = true;
        return -1;
    }

    Connection& connection;
    const Clock::time_point readDeadline;
    const std::chrono::milliseconds writeTimeout;
    bool failed = false;
};

/** The listening thread hands each new socket straight to process_and_close_socket. */
class OnTheSpot : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

/** How long a connection that was answered for the last time is read from before it is closed. */
constexpr std::chrono::milliseconds lingering{2000};
/** At most this much is read from one connection before the others get their turn. */
constexpr size_t bytesPerTurn = 64 * 1024;
} // namespace

struct GuardedHttpServer::Impl
{
    Impl(GuardedHttpServer& o, Limits l, SSL_CTX* context) : owner(o), limits(l), tls(context)
    {
        poller = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, wake, &event);
        reception = std::thread([this] { receive(); });
        for (int i = 0; i < limits.workers; ++i)
            workers.emplace_back([this] { work(); });
    }

    ~Impl()
    {
        stop();
        ::close(wake);
        ::close(poller);
        if (tls != nullptr)
            SSL_CTX_free(tls);
    }

    void stop()
    {
        if (stopping.exchange(true))
            return;
        notifyReception();
        if (reception.joinable())
            reception.join();
        {
            std::lock_guard<std::mutex> guard(lock);
            // Requests in progress end at once instead of at their deadlines.
            for (const int fd : busy)
                ::shutdown(fd, SHUT_RDWR);
        }
        workAvailable.notify_all();
        for (auto& worker : workers)
            worker.join();
        workers.clear();
    }

    /** A connection of the listening thread, or one back from a worker. */
    void admit(ConnectionPtr connection)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping)
                return;
            arriving.push_back(std::move(connection));
        }
        notifyReception();
    }

    void notifyReception()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof(one));
    }

    // The reception: every connection that is not being answered waits here, in one thread.
    void receive()
    {
        ignoreBrokenPipesOnThisThread();
        std::vector<epoll_event> events(256);
        auto swept = Clock::now();
        while (!stopping)
        {
            const int count = ::epoll_wait(poller, events.data(), (int)events.size(), 100);
            for (int i = 0; i < count; ++i)
            {
                const int fd = events[(size_t)i].data.fd;
                if (fd == wake)
                {
                    uint64_t ignored;
                    [[maybe_unused]] const auto read = ::read(wake, &ignored, sizeof(ignored));
                    takeArrivals();
                }
                else if (const auto found = waiting.find(fd); found != waiting.end())
                    progress(found->second);
            }
            if (Clock::now() - swept >= std::chrono::milliseconds(100))
            {
                swept = Clock::now();
                for (auto it = waiting.begin(); it != waiting.end();)
                    it = it->second->deadline <= swept ? waiting.erase(it) : std::next(it);
            }
        }
        waiting.clear();
    }

    void takeArrivals()
    {
        std::deque<ConnectionPtr> taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            taken.swap(arriving);
        }
        for (auto& connection : taken)
        {
            if (!connection->draining && headerIsWhole(connection->pending))
            {
                dispatch(std::move(connection));
                continue;
            }
            if ((int)waiting.size() >= limits.connections)
                continue;
            const int fd = connection->fd;
            epoll_event event{};
            event.events = connection->wantsWrite ? EPOLLOUT : EPOLLIN;
            event.data.fd = fd;
            if (::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event) != 0)
                continue;
            auto& parked = waiting[fd] = std::move(connection);
            // Bytes that TLS has already taken off the socket wake no one: look at them now.
            if (parked->ssl != nullptr && SSL_pending(parked->ssl) > 0)
                progress(parked);
        }
    }

    /** Reads what the connection has sent; hands it to a worker once its header is whole. */
    void progress(ConnectionPtr& connection)
    {
        const bool wantedWrite = connection->wantsWrite;
        const auto outcome = take(*connection);
        const int fd = connection->fd;
        if (outcome == Outcome::more)
        {
            if (connection->wantsWrite != wantedWrite)
            {
                epoll_event event{};
                event.events = connection->wantsWrite ? EPOLLOUT : EPOLLIN;
                event.data.fd = fd;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &event);
            }
            return;
        }
        ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
        if (outcome == Outcome::whole)
            dispatch(std::move(connection));
        waiting.erase(fd);
    }

    enum class Outcome
    {
        more,
        whole,
        closed
    };

    Outcome take(Connection& c)
    {
        char buffer[16 * 1024];
        for (size_t taken = 0; taken < bytesPerTurn;)
        {
            if (c.ssl != nullptr && !c.handshaken)
            {
                const int done = SSL_accept(c.ssl);
                if (done != 1)
                    return waitForTls(c, done);
                c.handshaken = true;
                continue;
            }
            ssize_t got = 0;
            if (c.ssl != nullptr)
            {
                const int read = SSL_read(c.ssl, buffer, (int)sizeof(buffer));
                if (read <= 0)
                    return waitForTls(c, read);
                got = read;
            }
            else
            {
                got = ::recv(c.fd, buffer, sizeof(buffer), 0);
                if (got < 0)
                    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Outcome::more
                                                                                       : Outcome::closed;
                if (got == 0)
                    return Outcome::closed;
            }
            taken += (size_t)got;
            if (c.draining)
                continue;
            if (c.idle)
            {
                c.idle = false;
                c.deadline = Clock::now() + limits.header;
            }
            c.pending.append(buffer, (size_t)got);
            if (headerIsWhole(c.pending) || c.pending.size() >= limits.headerBytes)
                return Outcome::whole;
        }
        return Outcome::more;
    }

    Outcome waitForTls(Connection& c, int result)
    {
        const auto wanted = tlsWants(c.ssl, result);
        if (wanted == 0)
            return Outcome::closed;
        c.wantsWrite = wanted == POLLOUT;
        return Outcome::more;
    }

    void dispatch(ConnectionPtr connection)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            ready.push_back(std::move(connection));
        }
        workAvailable.notify_one();
    }

    void work()
    {
        ignoreBrokenPipesOnThisThread();
        for (;;)
        {
            ConnectionPtr connection;
            {
                std::unique_lock<std::mutex> guard(lock);
                workAvailable.wait(guard, [this] { return stopping || !ready.empty(); });
                if (stopping)
                    return;
                connection = std::move(ready.front());
                ready.pop_front();
                busy.insert(connection->fd);
            }
            const bool open = answer(*connection);
            {
                std::lock_guard<std::mutex> guard(lock);
                busy.erase(connection->fd);
                // Closed under the lock: the number is free for any other file at once, and a stop
                // must not shut that down.
                if (!open)
                    ::close(std::exchange(connection->fd, -1));
            }
            if (open && !stopping)
                admit(std::move(connection));
        }
    }

    /** Answers one request; false when the connection is done with, to be closed. */
    bool answer(Connection& c)
    {
        ConnectionStream stream(c, Clock::now() + limits.body, limits.write);
        closeRequested = false;
        bool peerCloses = false;
        const bool last = ++c.requests >= limits.requestsPerConnection;
        const bool answered = owner.answer(stream, last, peerCloses);

        if (closeRequested && answered && !stream.broken())
        {
            // Read and drop what the peer still sends, so that it reads the answer rather than a reset.
            if (c.ssl != nullptr)
                SSL_shutdown(c.ssl);
            ::shutdown(c.fd, SHUT_WR);
            c.draining = true;
            c.pending.clear();
            c.deadline = Clock::now() + lingering;
            return true;
        }
        if (!answered || stream.broken() || peerCloses || last || closeRequested)
            return false;
        c.idle = c.pending.empty();
        c.deadline = Clock::now() + (c.idle ? limits.keepAlive : limits.header);
        return true;
    }

    GuardedHttpServer& owner;
    const Limits limits;
    SSL_CTX* const tls;

    int poller = -1, wake = -1;
    std::atomic<bool> stopping{false};
    std::thread reception;
    std::vector<std::thread> workers;
    std::unordered_map<int, ConnectionPtr> waiting; // the reception's own

    std::mutex lock;
    std::condition_variable workAvailable;
    std::deque<ConnectionPtr> arriving, ready;
    std::set<int> busy;
};

GuardedHttpServer::GuardedHttpServer(Limits limits, SSL_CTX* tls)
{
    new_task_queue = [] { return new OnTheSpot(); };
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.keepAlive).count());
    set_keep_alive_max_count((size_t)limits.requestsPerConnection);
    impl = std::make_unique<Impl>(*this, limits, tls);
}

GuardedHttpServer::~GuardedHttpServer()
{
    shutdown();
}

int GuardedHttpServer::bindTo(const std::string& host, int port)
{
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // The library listens with a queue of 5; on Linux a second listen() sets a new length.
    if (bound > 0)
        ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

void GuardedHttpServer::shutdown()
{
    impl->stop();
}

void GuardedHttpServer::closeAfterAnswer()
{
    closeRequested = true;
}

bool GuardedHttpServer::answer(httplib::Stream& stream, bool last, bool& peerCloses)
{
    // Handlers that serve parts of a file read the "Range" header themselves: the library would
    // otherwise cut every answer, error texts too, and serves an unsatisfiable range as garbage.
    return process_request(stream, last, peerCloses, [](httplib::Request& req) { req.ranges.clear(); });
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    auto connection = std::make_unique<Connection>();
    connection->fd = sock;
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    if (impl->tls != nullptr)
    {
        connection->ssl = SSL_new(impl->tls);
        if (connection->ssl == nullptr || SSL_set_fd(connection->ssl, sock) != 1)
            return false;
    }
    // A new connection has the same time for its first header (and handshake) as any request.
    connection->deadline = Clock::now() + impl->limits.header;
    impl->admit(std::move(connection));
    return true;
}
} // namespace lumaret::server
