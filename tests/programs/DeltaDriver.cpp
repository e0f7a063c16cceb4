// Builds a release's items from a delta and the installed copy, as an update does in its work
// folder, and kills itself right after the build's entry N, so that tests can end a real build at
// a chosen point:
//
//   lumaret-delta-driver N DELTA FROM_VERSION TO_VERSION PACKAGE_SHA256 STAGED TYPE SOURCE [TYPE SOURCE…]
//
// Exits 0 when the build ran to its end, 1 when it did not build.
#include "installer/DeltaBuild.h"
#include "installer/PlanJournal.h"

#include <atomic>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    using juce::String;
    if (argc < 9 || (argc - 7) % 2 != 0 || String(argv[1]).getIntValue() < 1)
    {
        std::fprintf(stderr,
                     "usage: lumaret-delta-driver N DELTA FROM TO PACKAGE_SHA256 STAGED TYPE SOURCE…\n");
        return 2;
    }
    const int at = String(argv[1]).getIntValue();
    lumaret::Installer::observeOperations(
        [=]
        {
            static std::atomic<int> count{0};
            if (++count == at)
                std::raise(SIGKILL);
        });

    lumaret::Release release;
    release.version = String::fromUTF8(argv[4]);
    release.sha256 = String::fromUTF8(argv[5]);
    for (int i = 7; i + 1 < argc; i += 2)
    {
        lumaret::Component component;
        component.type = String::fromUTF8(argv[i]);
        component.source = String::fromUTF8(argv[i + 1]);
        release.components.add(component);
    }
    const auto built =
        lumaret::Installer::buildFromDelta(juce::File(String::fromUTF8(argv[2])), release,
                                           String::fromUTF8(argv[3]), juce::File(String::fromUTF8(argv[6])));
    return built.verdict == lumaret::Installer::DeltaBuild::Verdict::built ? 0 : 1;
}
