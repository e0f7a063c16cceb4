// Applies a plan file as `Lumaret --apply-plan` does (the same code, exit status and result file)
// and interrupts itself after a chosen file operation, so that tests can end a real plan
// application at every point:
//
//   lumaret-plan-driver --kill-after N PLAN       SIGKILL right after operation N
//   lumaret-plan-driver --stop-after N PLAN       SIGSTOP after operation N, until continued
//   lumaret-plan-driver --stop-after every PLAN   SIGSTOP after every operation
#include "installer/Installer.h"

#include <atomic>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    using juce::String;
    const String mode = argc == 4 ? String::fromUTF8(argv[1]) : String();
    const auto when = argc == 4 ? String::fromUTF8(argv[2]) : String();
    if ((mode != "--kill-after" && mode != "--stop-after") || (when != "every" && when.getIntValue() < 1))
    {
        std::fprintf(stderr, "usage: lumaret-plan-driver --kill-after N | --stop-after N|every PLAN\n");
        return 2;
    }

    const bool kill = mode == "--kill-after";
    const bool every = when == "every";
    const int at = when.getIntValue();
    lumaret::Installer::observeOperations(
        [=]
        {
            static std::atomic<int> count{0};
            const int done = ++count;
            if (every || done == at)
                std::raise(kill ? SIGKILL : SIGSTOP);
        });

    return lumaret::Installer::applyPlanFile(juce::File(String::fromUTF8(argv[3])));
}
