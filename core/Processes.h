#pragma once

#include "core/CancelToken.h"
#include "core/Juce.h"

namespace lumaret
{
/** What became of one run of a command-line tool. */
struct ProgramRun
{
    bool started = false;
    bool timedOut = false;
    bool cancelled = false;
    int exitCode = -1;
    juce::String output; // standard output and standard error, merged, untrimmed
};

/** Runs command[0] with the other elements as its arguments, without a shell. A macOS tool
    path is mapped to its stand-in first (platform::toolPath). The time-out covers the whole run,
    output included: a tool that hangs with its output open is killed too. So is one still running
    when cancel is cancelled: the call then returns within a tenth of a second, marked cancelled. */
ProgramRun runProgram(const juce::StringArray& command, int timeoutMs, const CancelToken& cancel = {});

/** Starts a program detached from this process (its own session, no shell, output discarded);
    true when it was started. */
bool startDetached(const juce::StringArray& command);
} // namespace lumaret
