#include "core/RunTool.h"

#include "core/Processes.h"

namespace lumaret
{
ToolRun runTool(const juce::StringArray& command, int timeoutMs, const CancelToken& cancel)
{
    ToolRun tool;
    const auto program = command[0];
    const auto run = cancel.isCancelled() ? ProgramRun{} : runProgram(command, timeoutMs, cancel);
    if (cancel.isCancelled() || run.cancelled)
    {
        tool.cancelled = true;
        tool.result = Result::fail("Cancelled.");
    }
    else if (!run.started)
        tool.result = Result::fail("Couldn't run " + program);
    else if (run.timedOut)
        tool.result = Result::fail(program + " timed out");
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
