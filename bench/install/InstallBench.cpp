// Installs one product through flows::install, as the manager does, and prints how long it
// took and the peak resident memory of this process and of the tools it ran.
//
//   install_bench <server address> <product id> <folder of the tool stand-ins>
//
// LUMARET_DATA_DIR and LUMARET_INSTALL_ROOT say where the install goes.
#include "core/Platform.h"
#include "flows/Flows.h"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace lumaret;
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: install_bench <server address> <product id> <tools folder>\n");
        return 2;
    }
    platform::setToolFolder(File(String::fromUTF8(argv[3])));
    Session session(String::fromUTF8(argv[1]), platform::dataDirectory().getChildFile("state.json"));

    // When each stage began, to tell where the time goes.
    juce::StringArray stages;
    juce::Array<double> at;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = flows::install(session, String::fromUTF8(argv[2]),
                                       [&](InstallStage stage, InstallBytes)
                                       {
                                           const auto name = installStageName(stage);
                                           if (stages.isEmpty() || stages[stages.size() - 1] != name)
                                           {
                                               stages.add(name);
                                               at.add(juce::Time::getMillisecondCounterHiRes());
                                           }
                                       });
    const auto finished = juce::Time::getMillisecondCounterHiRes();
    const auto seconds = (finished - started) / 1000.0;
    if (result.failed())
    {
        std::fprintf(stderr, "install failed: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("seconds=%.3f peak_rss_kb=%ld tools_peak_rss_kb=%ld\n", seconds, self.ru_maxrss,
                children.ru_maxrss);
    at.add(finished);
    String split;
    for (int i = 0; i < stages.size(); ++i)
        split << stages[i] << " " << String((at[i + 1] - at[i]) / 1000.0, 3) << " s"
              << (i + 1 < stages.size() ? ", " : "");
    std::printf("stages: %s\n", split.toRawUTF8());
    return 0;
}
