// lumaret-relay: a TCP relay on 127.0.0.1 in front of a server, spoiling the connection as a bad
// network does, to try the manager (or the demo) on one. Test-only; see CuttingProxy.
//
//   lumaret-relay --upstream PORT|ADDRESS [--rate BYTES_PER_S] [--stall-after BYTES] [--cut-after BYTES]
//
// Prints the relay's address (http://127.0.0.1:PORT) as its first line, then relays until it is
// interrupted or terminated. While it runs, SIGUSR1 stalls every connection from then on (open
// ones too: nothing more passes, nothing closes) and SIGUSR2 lets everything through again.
#include "support/CuttingProxy.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>

namespace
{
int usage()
{
    std::cerr << "usage: lumaret-relay --upstream PORT|ADDRESS [--rate BYTES_PER_S] [--stall-after BYTES] "
                 "[--cut-after BYTES]"
              << std::endl;
    return 2;
}
} // namespace

int main(int argc, char* argv[])
{
    int upstream = 0;
    juce::int64 rate = 0, stallAfter = -1, cutAfter = -1;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option(argv[i]);
        if (i + 1 >= argc)
            return usage();
        const juce::String value(argv[++i]);
        if (option == "--upstream")
            upstream = value.containsChar(':') ? value.fromLastOccurrenceOf(":", false, false).getIntValue()
                                               : value.getIntValue();
        else if (option == "--rate")
            rate = value.getLargeIntValue();
        else if (option == "--stall-after")
            stallAfter = value.getLargeIntValue();
        else if (option == "--cut-after")
            cutAfter = value.getLargeIntValue();
        else
            return usage();
    }
    if (upstream <= 0)
        return usage();

    // The signals are taken here, by this thread only: the relay's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    lumaret::test::CuttingProxy relay(upstream);
    relay.limitRate(rate);
    relay.stallAfter(stallAfter);
    relay.cutAfter(cutAfter);
    std::cout << "http://127.0.0.1:" << relay.port() << std::endl;

    for (;;)
    {
        int received = 0;
        sigwait(&signals, &received);
        if (received == SIGUSR1)
            relay.stallAfter(0);
        else if (received == SIGUSR2)
        {
            relay.stallAfter(-1);
            relay.cutAfter(-1);
        }
        else
            return 0;
    }
}
