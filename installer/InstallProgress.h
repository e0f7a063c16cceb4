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

/** Reports an install's stage and how far it is (0..1, or -1 for no measure); answer false to stop
    it. Called on the installing thread. */
using InstallProgress = std::function<bool(InstallStage stage, double fraction)>;
} // namespace lumaret
