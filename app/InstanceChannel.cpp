/*
 * Lets a second start pass its command line to the running manager over a Unix stream socket and
 * learn whether it was taken. The sender writes one line and waits for an acknowledgement; the
 * listener's thread reads the line, answers, and queues the callback on the message thread. Both
 * ends derive the same path, insist on a folder private to the user and check the peer's user id.
 * A failure on the sending side reads as not taken.
 */
#include "app/InstanceChannel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumaret
{
namespace
{
constexpr int maxMessage = 8192;
constexpr const char* acknowledgement = "ok\n";

bool fillAddress(const juce::File& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto text = path.getFullPathName().toStdString();
    // Equality is refused too, as the zeroed array must keep a closing zero: where sun_path has
    // 108 bytes, 107 is the longest path.
    if (text.size() >= sizeof(address.sun_path))
        return false;
    std::copy(text.begin(), text.end(), address.sun_path);
    return true;
}

// A folder only this user can enter; refuses one that someone else made or opened up.
bool privateFolder(const juce::File& folder)
{
    // The result is ignored because the folder may exist already; the checks below decide. lstat
    // does not follow a link, so a symbolic link in its place is refused, and a mode such as 0750
    // fails because 0750 & 077 is 050.
    mkdir(folder.getFullPathName().toRawUTF8(), 0700);
    struct stat info
    {
    };
    if (lstat(folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

bool peerIsThisUser(int socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

bool waitFor(int socket, short events, int timeoutMs)
{
    pollfd entry{socket, events, 0};
    return poll(&entry, 1, timeoutMs) == 1 && (entry.revents & events) != 0;
}
} // namespace

juce::File instance::socketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != 0)
        return juce::File(runtime).getChildFile("lumaret.sock");
    return juce::File("/tmp/lumaret-" + juce::String((int)getuid())).getChildFile("instance.sock");
}

bool instance::handOver(const juce::String& commandLine)
{
    const auto path = socketPath();
    sockaddr_un address;
    if (!privateFolder(path.getParentDirectory()) || !fillAddress(path, address))
        return false;

    const int channel = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (channel < 0)
        return false;

    bool taken = false;
    if (connect(channel, (sockaddr*)&address, sizeof(address)) == 0 && peerIsThisUser(channel))
    {
        // At most 8191 bytes of text plus the newline, so the line fits the 8192 the listener is
        // ready to read; a longer command line is cut.
        const auto message = commandLine.toStdString().substr(0, maxMessage - 1) + "\n";
        if (send(channel, message.data(), message.size(), MSG_NOSIGNAL) == (ssize_t)message.size() &&
            waitFor(channel, POLLIN, 3000))
        {
            // One byte less than the zeroed buffer is read, so the text stays terminated.
            char answer[8] = {};
            taken =
                recv(channel, answer, sizeof(answer) - 1, 0) > 0 && std::string(answer) == acknowledgement;
        }
    }
    close(channel);
    return taken;
}

InstanceListener::InstanceListener(std::function<void(const juce::String&)> onCommandLine)
    : Thread("Lumaret instance"), callback(std::move(onCommandLine)), path(instance::socketPath())
{
    sockaddr_un address;
    if (!privateFolder(path.getParentDirectory()) || !fillAddress(path, address))
        return;

    listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return;

    // A socket file left by a manager that died answers nobody: take its place.
    unlink(address.sun_path);
    if (bind(listening, (sockaddr*)&address, sizeof(address)) != 0 || listen(listening, 4) != 0)
    {
        close(listening);
        listening = -1;
        return;
    }
    startThread();
}

InstanceListener::~InstanceListener()
{
    // The listener looks at the request to stop every 200 ms, whatever a peer does: it is waited
    // for, never killed (a thread killed by force takes the process down).
    signalThreadShouldExit();
    stopThread(-1);
    // Only a listener that bound the path removes it. The thread has ended by now, so nothing
    // polls the descriptor being closed.
    if (listening >= 0)
    {
        close(listening);
        unlink(path.getFullPathName().toRawUTF8());
    }
}

void InstanceListener::run()
{
    while (!threadShouldExit())
    {
        if (!waitFor(listening, POLLIN, 200))
            continue;
        const int peer = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;

        // A peer has 2 s in all to send its line.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        std::string received;
        char chunk[1024];
        // A peer of another user is not read and gets no answer. The short polls inside let the
        // loop notice both the deadline and a request to stop; a line still without its newline
        // when the loop ends is dropped.
        while (peerIsThisUser(peer) && received.size() < (size_t)maxMessage &&
               received.find('\n') == std::string::npos && !threadShouldExit() &&
               juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd entry{peer, POLLIN, 0};
            const int ready = poll(&entry, 1, 200);
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            if (ready < 0)
                break;
            const auto count = recv(peer, chunk, sizeof(chunk), 0);
            if (count <= 0)
                break;
            received.append(chunk, (size_t)count);
        }

        if (received.find('\n') != std::string::npos)
        {
            send(peer, acknowledgement, 3, MSG_NOSIGNAL);
            const auto commandLine = juce::String::fromUTF8(received.substr(0, received.find('\n')).c_str());
            // The callback is copied into the queued call, which may run after this listener is
            // gone.
            juce::MessageManager::callAsync([handler = callback, commandLine] { handler(commandLine); });
        }
        close(peer);
    }
}
} // namespace lumaret
