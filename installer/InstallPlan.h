#pragma once

#include "flows/Records.h"

namespace lumaret
{
/** An ordered list of file operations and the folder that keeps what they displace. */
struct InstallPlan
{
    struct Step
    {
        String action;
        File from;
        File to;
    };

    juce::Array<Step> steps;
    File backupDir;

    var toVar() const;
    static InstallPlan fromVar(const var& v);
    bool needsElevation() const;
};
} // namespace lumaret
