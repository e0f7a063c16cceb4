#pragma once

#include "core/Juce.h"

#include <sys/types.h>

namespace lumaret::test
{
/** How to run some of this test program's own tests again in a child process. */
struct OwnTestChild
{
    juce::String filter;          // e.g. "KilledFlowChild.*"
    juce::String variable;        // an environment variable the child reads its description from
    juce::String description;     // its value
    juce::File output = {};       // the child's standard output goes here when given
    bool ownProcessGroup = false; // so that a signal to the group takes the tools it started too
};

/** Starts the child with this process's environment plus the description; -1 when it couldn't. */
pid_t startOwnTest(const OwnTestChild& child);
} // namespace lumaret::test
