// Installs or updates one product through flows::install, as the manager does, and prints how long
// it took, how many bytes it downloaded and whether they were a delta or the package.
//
//   delta_bench <server address> <product id> <folder of the tool stand-ins>
//
// LUMARET_DATA_DIR and LUMARET_INSTALL_ROOT say where the install goes (and what is installed).
#include "core/Platform.h"
#include "flows/Flows.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace lumaret;
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: delta_bench <server address> <product id> <tools folder>\n");
        return 2;
    }
    platform::setToolFolder(File(String::fromUTF8(argv[3])));
    Session session(String::fromUTF8(argv[1]), platform::dataDirectory().getChildFile("state.json"));
    session.store.load();

    int64 downloaded = 0, package = 0;
    double installingAt = 0.0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = flows::install(session, String::fromUTF8(argv[2]),
                                       [&](InstallStage stage, InstallBytes bytes)
                                       {
                                           if (stage == InstallStage::downloading)
                                               downloaded = bytes.total, package = bytes.package;
                                           if (stage == InstallStage::installing && installingAt == 0.0)
                                               installingAt = juce::Time::getMillisecondCounterHiRes();
                                       });
    const auto finished = juce::Time::getMillisecondCounterHiRes();
    if (result.failed())
    {
        std::fprintf(stderr, "install failed: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }
    std::printf("seconds=%.3f downloaded=%lld kind=%s installing_seconds=%.3f\n",
                (finished - started) / 1000.0, (long long)downloaded, package > 0 ? "delta" : "full",
                installingAt > 0.0 ? (finished - installingAt) / 1000.0 : 0.0);
    return 0;
}
