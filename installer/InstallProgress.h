#pragma once

#include "core/Juce.h"

#include <functional>
#include <optional>

namespace lumaret
{
/** Where an install is, in the order it passes through them. */
enum class InstallStage
{
    preparing,   // asking the server for the download
    downloading, // fetching the package
    checking,    // size and digest of the package
    installing   // unpacking, verifying the bundles and applying the plan
};

/** The stage's name as the interface and the logs write it: "Preparing", "Downloading", "Checking"
    or "Installing". The one place these words are made. */
inline String installStageName(InstallStage stage)
{
    switch (stage)
    {
    case InstallStage::preparing:
        return "Preparing";
    case InstallStage::downloading:
        return "Downloading";
    case InstallStage::checking:
        return "Checking";
    case InstallStage::installing:
        return "Installing";
    }
    return {};
}

/** The stage installStageName gives this name, for names read from outside (command lines, test
    descriptions); nothing for any other text. */
inline std::optional<InstallStage> installStageNamed(const String& name)
{
    for (auto stage : {InstallStage::preparing, InstallStage::downloading, InstallStage::checking,
                       InstallStage::installing})
        if (installStageName(stage) == name)
            return stage;
    return std::nullopt;
}

/** How far an install is: while downloading, the bytes of the package (or of the delta that
    stands for it) on disk, a kept part included, of those announced; 0 of 0 at the other stages. */
struct InstallBytes
{
    int64 done = 0;
    int64 total = 0;   // below 1: no measure
    int64 package = 0; // while a delta downloads in its place: the full package's size, else 0

    /** done of total, 0..1; -1 without a measure. */
    double fraction() const
    {
        return total < 1 ? -1.0 : juce::jlimit(0.0, 1.0, (double)done / (double)total);
    }
};

/** Reports an install's stage and how far it is, on the installing thread. An install is stopped
    only by its CancelToken. */
using InstallProgress = std::function<void(InstallStage stage, InstallBytes bytes)>;
} // namespace lumaret
