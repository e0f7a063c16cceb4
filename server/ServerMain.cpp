// lumaret-server --catalogue DIR [--port N] [--host ADDRESS] [--cert PEM --key PEM] [--quiet]
#include "server/Catalogue.h"
#include "server/CatalogueServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>

using lumaret::server::CatalogueServer;

namespace
{
int usage(const char* problem)
{
    std::fprintf(stderr,
                 "lumaret-server: %s\n"
                 "usage: lumaret-server --catalogue DIR [--port N (0 = any free one)] [--host 127.0.0.1]\n"
                 "                      [--cert PEM --key PEM] [--quiet]\n",
                 problem);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    CatalogueServer::Options options;
    options.logRequests = true;
    bool haveCatalogue = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String flag(argv[i]);
        if (flag == "--quiet")
        {
            options.logRequests = false;
            continue;
        }
        if (i + 1 >= argc)
            return usage(("missing value after " + flag).toRawUTF8());
        const juce::String value(argv[++i]);
        if (flag == "--catalogue")
            options.catalogue = juce::File::getCurrentWorkingDirectory().getChildFile(value),
            haveCatalogue = true;
        else if (flag == "--port" && value.containsOnly("0123456789") && value.getIntValue() <= 65535)
            options.port = value.getIntValue();
        else if (flag == "--host")
            options.host = value;
        else if (flag == "--cert")
            options.certificate = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (flag == "--key")
            options.key = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else
            return usage(("unknown option or bad value: " + flag + " " + value).toRawUTF8());
    }
    if (!haveCatalogue)
        return usage("--catalogue is required");

    // Every thread inherits this mask, so only the sigwait below sees the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Each waiting connection holds a descriptor: allow as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    CatalogueServer server(options);
    if (const auto started = server.start(); started.failed())
    {
        std::fprintf(stderr, "lumaret-server: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }
    std::printf("%s\n", server.baseUrl().toRawUTF8());
    std::fflush(stdout);

    // Problems of the catalogue are worth knowing, but they don't stop the rest from being served.
    lumaret::server::Catalogue check(options.catalogue);
    for (const auto& problem : check.problems())
        std::fprintf(stderr, "lumaret-server: warning: %s\n", problem.toRawUTF8());

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
