#pragma once

#include "core/CancelToken.h"
#include "core/Juce.h"

namespace lumaret
{
/** The installer's time-out for every tool it runs. */
constexpr int toolTimeoutMs = 120000;

/** Runs a macOS tool (or its stand-in) and turns what happened into a message for the user:
    ok on exit code 0, otherwise its trimmed output, "Couldn't run …" or "… timed out". A tool
    still running when cancel is cancelled is killed, and the result is "Cancelled.". */
juce::Result runTool(const juce::StringArray& command, int timeoutMs, const CancelToken& cancel = {});
} // namespace lumaret
