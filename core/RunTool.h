#pragma once

#include "core/CancelToken.h"
#include "core/Juce.h"

namespace lumaret
{
/** The time-out of a tool run on a product's files (unpacking, a signature check). */
constexpr int toolTimeoutMs = 120000;

/** What became of one run of a macOS tool (or its stand-in). */
struct ToolRun
{
    /** Ok on exit code 0. Otherwise "Cancelled.", "Couldn't run <program>", "<program> timed out",
        or the tool's trimmed output. */
    Result result = Result::ok();
    /** Standard output and standard error, merged and trimmed, when the tool ran to its end
        (whatever its exit code); empty otherwise. */
    String output;
    /** The exit code; -1 when the tool didn't run to its end. */
    int exitCode = -1;
    bool cancelled = false;
};

/** Runs a macOS tool (or its stand-in, see platform::toolPath) without a shell. A cancel comes
    first: an already cancelled token starts nothing, and a tool still running when the token is
    cancelled is killed within a tenth of a second; both end as "Cancelled.". */
ToolRun runTool(const juce::StringArray& command, int timeoutMs, const CancelToken& cancel = {});
} // namespace lumaret
