// lumaret-isolated PROGRAM [ARGUMENT…]: runs a program apart from what is shared machine-wide, so
// that a manager open elsewhere on the machine (or a test running beside this one) never meets the
// managers the program starts:
//   - /var/tmp of its own, empty (the framework's one-instance lock lives there);
//   - a runtime folder of its own, empty (XDG_RUNTIME_DIR: the instance channel);
//   - an X display of its own when LUMARET_TEST_DISPLAY is "own": a virtual X server (Xvfb) started
//     before the program and ended after it, so that no other test takes its windows' keyboard focus;
//     otherwise, of the machine's X displays only the one DISPLAY names, if any: a manager without a
//     display then finds none, not the desktop's :0 (which the framework tries when DISPLAY is
//     unset). X servers started inside are private too, their compiled keymaps included;
//   - a network of its own with loopback only (an X server's abstract sockets are network-wide).
// All of it is gone when the program ends. ctest runs every test through it, so it is one process
// that does its work with system calls: a script calling mount, ip and mkdir cost each test more
// processor time than most tests take themselves.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "lumaret-isolated: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(125);
}

void check(bool done, const std::string& what)
{
    if (!done)
        fail(what);
}

void writeFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
    if (fd >= 0)
        close(fd);
    check(written, std::string("writing ") + path);
}

/** Namespaces of our own for mounts and the network; outside root, within a user namespace that
    maps us to root there. Mounts made inside stay inside. */
void enterNamespaces()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const int flags = CLONE_NEWNS | CLONE_NEWNET | (uid == 0 ? 0 : CLONE_NEWUSER);
    check(unshare(flags) == 0, "unshare");
    if (uid != 0)
    {
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    check(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making the mounts private");
}

void bringLoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    check(ioctl(fd, SIOCGIFFLAGS, &request) == 0, "reading lo's flags");
    request.ifr_flags |= IFF_UP;
    check(ioctl(fd, SIOCSIFFLAGS, &request) == 0, "bringing lo up");
    close(fd);
}

void makeFolder(const char* path, mode_t mode)
{
    check(mkdir(path, mode) == 0 || errno == EEXIST, std::string("mkdir ") + path);
    check(chmod(path, mode) == 0, std::string("chmod ") + path); // past the umask
}

/** Only the display DISPLAY names keeps its socket in /tmp/.X11-unix, or none (an X server of our
    own puts its socket there). */
void keepOnlyTheDisplay(bool own)
{
    makeFolder("/var/tmp/.X11-unix", 01777);
    const char* set = std::getenv("DISPLAY");
    const std::string name = set != nullptr && !own ? set : "";
    if (name.size() > 1 && name[0] == ':')
    {
        const auto number =
            name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
        const auto socket = "/tmp/.X11-unix/X" + number;
        struct stat facts;
        if (stat(socket.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode))
        {
            const auto inside = "/var/tmp/.X11-unix/X" + number;
            const int fd = open(inside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            check(fd >= 0, "creating " + inside);
            close(fd);
            check(mount(socket.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) == 0, "binding " + socket);
        }
    }
    // The machine's own folder: made if missing, its mode left alone.
    check(mkdir("/tmp/.X11-unix", 01777) == 0 || errno == EEXIST, "mkdir /tmp/.X11-unix");
    check(mount("/var/tmp/.X11-unix", "/tmp/.X11-unix", nullptr, MS_BIND | MS_REC, nullptr) == 0,
          "binding /tmp/.X11-unix");
}

/** Waits for a child, through interruptions; returns its status. */
int waitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        check(errno == EINTR, "waiting for a child");
    return status;
}

/** A child that ends with us (whatever ends us) instead of running on alone. */
pid_t forkTiedToUs()
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    check(child >= 0, "fork");
    if (child == 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
        _exit(125);
    return child;
}

const char* const serverLog = "/var/tmp/xvfb.log";

std::string serverSaid()
{
    std::ifstream in(serverLog);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/** X servers write each display's compiled keymap to /var/lib/xkb/server-NUMBER.xkm: ours, and
    those a program started here starts itself (which may all take :0, their sockets being private),
    write to a folder of our own. */
void keepKeymapsApart()
{
    struct stat facts;
    if (stat("/var/lib/xkb", &facts) == 0 && S_ISDIR(facts.st_mode))
        check(mount("lumaret-isolated", "/var/lib/xkb", "tmpfs", 0, "mode=755") == 0,
              "mounting /var/lib/xkb");
}

/** Starts Xvfb and sets DISPLAY to it; returns the server's process. Its sockets are ours alone, so
    any number will do but :0, which the framework tries when DISPLAY is unset (a test of a manager
    without a display must find none); spread by process id, the numbers of tests running together
    seldom meet even where the keymaps' folder is shared. */
pid_t startOwnDisplay()
{
    const auto number = std::to_string(1000 + getpid() % 30000);
    int ready[2];
    check(pipe2(ready, O_CLOEXEC) == 0, "pipe");
    const pid_t server = forkTiedToUs();
    if (server == 0)
    {
        const int log = open(serverLog, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nothing = open("/dev/null", O_RDONLY);
        if (log < 0 || nothing < 0 || dup2(nothing, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0 ||
            fcntl(ready[1], F_SETFD, 0) != 0)
            _exit(125);
        const auto display = ":" + number, fd = std::to_string(ready[1]);
        // -displayfd: the number is written once clients can connect. No GLX, which nothing of ours
        // uses and which costs the start most of its time (it loads the software renderer).
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", "-extension", "GLX", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string written;
    char part[16];
    ssize_t got;
    while (written.find('\n') == std::string::npos && (got = read(ready[0], part, sizeof part)) != 0)
        if (got > 0)
            written.append(part, static_cast<size_t>(got));
        else
            check(errno == EINTR, "reading the display's number");
    close(ready[0]);
    if (written == number + "\n")
    {
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return server;
    }
    kill(server, SIGKILL);
    const int status = waitFor(server);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        std::fprintf(stderr, "lumaret-isolated: Xvfb is not installed (scripts/setup installs it)\n");
    else
        std::fprintf(stderr, "lumaret-isolated: Xvfb did not start:\n%s", serverSaid().c_str());
    std::exit(125);
}

/** Ends the server and waits for it. */
void stopOwnDisplay(pid_t server)
{
    kill(server, SIGTERM);
    waitFor(server);
}

/** Ends as the program ended: with its exit code, or by the same signal (so that ctest tells a crash). */
[[noreturn]] void endAs(int status)
{
    if (WIFEXITED(status))
        std::exit(WEXITSTATUS(status));
    const int signalNumber = WTERMSIG(status);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    std::exit(128 + signalNumber);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT…]\n", argv[0]);
        return 2;
    }
    enterNamespaces();
    bringLoopbackUp();
    check(mount("lumaret-isolated", "/var/tmp", "tmpfs", 0, "mode=1777") == 0, "mounting /var/tmp");
    makeFolder("/var/tmp/run", 0700);
    setenv("XDG_RUNTIME_DIR", "/var/tmp/run", 1);
    const char* displayWanted = std::getenv("LUMARET_TEST_DISPLAY");
    const bool own = displayWanted != nullptr && std::string(displayWanted) == "own";
    keepOnlyTheDisplay(own);
    keepKeymapsApart();
    setenv("LUMARET_ISOLATED", "1", 1);
    if (!own)
    {
        execvp(argv[1], argv + 1);
        fail(std::string("running ") + argv[1]);
    }

    const pid_t server = startOwnDisplay();
    unsetenv("LUMARET_TEST_DISPLAY"); // the program's own children share its display
    const pid_t program = forkTiedToUs();
    if (program == 0)
    {
        execvp(argv[1], argv + 1);
        fail(std::string("running ") + argv[1]);
    }
    const int status = waitFor(program);
    stopOwnDisplay(server);
    endAs(status);
}
