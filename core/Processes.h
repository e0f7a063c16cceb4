#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** What became of one run of a command-line tool. */
struct ProgramRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    juce::String output; // standard output and standard error, merged, untrimmed
};

/** Runs command[0] with the other elements as its arguments, without a shell. A macOS tool
    path is mapped to its stand-in first (platform::toolPath). The time-out covers the whole run,
    output included: a tool that hangs with its output open is killed too. */
ProgramRun runProgram(const juce::StringArray& command, int timeoutMs);

/** Starts a program detached from this process (its own session, no shell, output discarded);
    true when it was started. */
bool startDetached(const juce::StringArray& command);
} // namespace lumaret
