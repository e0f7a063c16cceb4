// lumaret-isolated PROGRAM [ARGUMENT…]: runs a program apart from what is shared machine-wide, so
// that a manager open elsewhere on the machine (or a test running beside this one) never meets the
// managers the program starts:
//   - /var/tmp of its own, empty (the framework's one-instance lock lives there);
//   - a runtime folder of its own, empty (XDG_RUNTIME_DIR: the instance channel);
//   - of the machine's X displays only the one named by LUMARET_TEST_DISPLAY_FILE's first line or by
//     DISPLAY, if any: a manager without a display then finds none, not the desktop's :0 (which the
//     framework tries when DISPLAY is unset). X servers started inside are private too;
//   - a network of its own with loopback only (an X server's abstract sockets are network-wide).
// All of it is gone when the program ends. ctest runs every test through it, so it is one process
// that does its work with system calls: a script calling mount, ip and mkdir cost each test more
// processor time than most tests take themselves.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

/** The display the program may see: LUMARET_TEST_DISPLAY_FILE's first line, else DISPLAY. */
std::string display()
{
    std::string name;
    if (const char* file = std::getenv("LUMARET_TEST_DISPLAY_FILE"); file != nullptr && *file != '\0')
    {
        std::ifstream in(file);
        std::getline(in, name);
        name.erase(0, name.find_first_not_of(" \t\r"));
        name.erase(name.find_last_not_of(" \t\r") + 1);
    }
    if (name.empty())
        if (const char* set = std::getenv("DISPLAY"); set != nullptr)
            name = set;
    return name;
}

/** Only that display's socket stays in /tmp/.X11-unix. */
void keepOnlyTheDisplay()
{
    makeFolder("/var/tmp/.X11-unix", 01777);
    const auto name = display();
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
    keepOnlyTheDisplay();
    setenv("LUMARET_ISOLATED", "1", 1);
    execvp(argv[1], argv + 1);
    fail(std::string("running ") + argv[1]);
}
