/*
 * Runs a tool through runProgram and reduces its outcome to one result, testing the causes in a
 * fixed order.
 */
#include "installer/RunTool.h"

#include "core/Processes.h"

namespace lumaret
{
juce::Result runTool(const juce::StringArray& command, int timeoutMs, const CancelToken& cancel)
{
    const auto program = command[0];
    const auto run = runProgram(command, timeoutMs, cancel);
    if (!run.started)
        return juce::Result::fail("Couldn't run " + program);
    if (run.cancelled)
        return juce::Result::fail("Cancelled.");
    if (run.timedOut)
        return juce::Result::fail(program + " timed out");
    // Tested last, so that a killed tool is reported as cancelled or timed out.
    if (run.exitCode != 0)
        return juce::Result::fail(run.output.trim());
    return juce::Result::ok();
}
} // namespace lumaret
