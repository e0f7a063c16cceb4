/*
 * Turns the raw facts of runProgram into one result with a sentence for the customer, testing for
 * cancel, failed start and time-out in that order.
 */
#include "core/RunTool.h"

#include "core/Processes.h"
#include "core/Reasons.h"

namespace lumaret
{
ToolRun runTool(const juce::StringArray& command, int timeoutMs, const CancelToken& cancel)
{
    ToolRun tool;
    const auto program = command[0];
    const auto run = cancel.isCancelled() ? ProgramRun{} : runProgram(command, timeoutMs, cancel);
    // The token is looked at again after the run: a cancel that arrives just as the tool ends
    // still counts, and the output is dropped.
    if (cancel.isCancelled() || run.cancelled)
    {
        tool.cancelled = true;
        tool.result = Result::fail(say(reasons::cancelled));
    }
    else if (!run.started)
        tool.result = Result::fail(say(reasons::couldNotRun, {program}));
    else if (run.timedOut)
        tool.result = Result::fail(say(reasons::timedOut, {program}));
    else
    {
        tool.exitCode = run.exitCode;
        tool.output = run.output.trim();
        if (run.exitCode != 0)
            tool.result = Result::fail(tool.output);
    }
    return tool;
}
} // namespace lumaret
