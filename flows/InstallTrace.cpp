/*
 * Turns an install's progress reports into log lines. The callback from progress() hands each
 * report to enter(), which logs only a change of stage. One clock runs for the whole install and
 * another restarts with each stage. Every line begins with name(), so the version shows only in
 * lines logged after setRelease().
 */
#include "flows/InstallTrace.h"

#include "core/Log.h"

#include <utility>

namespace lumaret::flows
{
namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

String seconds(double s)
{
    return String(s, 2) + " s";
}
} // namespace

// started is declared before stageStarted and so is set first; both clocks begin at the same
// reading.
InstallTrace::InstallTrace(const String& productId, const InstallProgress& callersProgress,
                           CancelToken stopToken)
    : id(productId), callers(callersProgress), stop(std::move(stopToken)), started(now()),
      stageStarted(started)
{
    log::info(name() + ": Preparing");
}

InstallProgress InstallTrace::progress()
{
    // The callback holds this, not a copy: the trace must outlive every use of it.
    return [this](InstallStage reported, InstallBytes bytes)
    {
        enter(reported);
        if (callers)
            callers(reported, bytes);
    };
}

void InstallTrace::setRelease(const Release& r)
{
    release = r;
    StringArray types;
    for (const auto& component : release.components)
        types.add(component.type);
    log::info(name() + ": package of " + log::bytes(release.size) + " with " + types.joinIntoString(", "));
}

void InstallTrace::enter(InstallStage reported)
{
    // Repeated reports within a stage leave its clock running. A first report of preparing logs
    // nothing either, since the constructor has announced it.
    if (reported == stage)
        return;

    // The download's bytes and speed are logged by the installer, which tells what came over the
    // network from what an earlier try left.
    log::info(name() + ": " + installStageName(stage) + " took " + seconds(now() - stageStarted));

    // Changed only now, because the line above needs the old stage and its start.
    stage = reported;
    stageStarted = now();
    log::info(name() + ": " + installStageName(stage));
}

void InstallTrace::finished(const Result& result, const String& cause)
{
    const auto took = seconds(now() - started);
    // The result is asked before the token: an install that succeeded despite a late cancel is
    // logged as done, while an error after a cancel counts as cancelled and its message is left
    // out.
    if (result.wasOk())
        log::info(name() + ": done in " + took);
    else if (stop.isCancelled())
        log::info(name() + ": cancelled while " + installStageName(stage) + ", after " + took);
    else
        log::error(name() + ": failed while " + installStageName(stage) + ", after " + took + ": " +
                   result.getErrorMessage() + (cause.isNotEmpty() ? " (" + cause + ")" : String()));
}

void InstallTrace::refused(const String& why)
{
    log::warning(name() + " refused: " + why);
}

String InstallTrace::name() const
{
    return "Install " + id + (release.version.isNotEmpty() ? " " + release.version : String());
}
} // namespace lumaret::flows
