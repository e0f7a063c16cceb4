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

InstallTrace::InstallTrace(const String& productId, const InstallProgress& callersProgress,
                           CancelToken stopToken)
    : id(productId), callers(callersProgress), stop(std::move(stopToken)), started(now()),
      stageStarted(started)
{
    log::info(name() + ": Preparing");
}

InstallProgress InstallTrace::progress()
{
    return [this](InstallStage reported, InstallBytes bytes)
    {
        enter(reported, bytes);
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

void InstallTrace::enter(InstallStage reported, InstallBytes bytes)
{
    if (reported == InstallStage::downloading)
    {
        if (firstBytes < 0)
        {
            firstBytes = bytes.done;
            firstReport = now();
        }
        lastBytes = bytes.done;
        lastReport = now();
    }
    if (reported == stage)
        return;

    const auto took = now() - stageStarted;
    if (stage == InstallStage::downloading)
    {
        if (release.size > 0 && lastBytes >= 0)
        {
            const auto total = lastBytes;
            const auto between = lastBytes - firstBytes;
            const auto speed = lastReport > firstReport && between > 0
                                   ? log::speed(between, lastReport - firstReport)
                                   : log::speed(total, took);
            log::info(name() + ": downloaded " + log::bytes(total) + " in " + seconds(took) + " (" + speed +
                      ")");
        }
        else
            log::info(name() + ": downloaded in " + seconds(took));
    }
    else
        log::info(name() + ": " + installStageName(stage) + " took " + seconds(took));

    stage = reported;
    stageStarted = now();
    log::info(name() + ": " + installStageName(stage));
}

void InstallTrace::finished(const Result& result, const String& cause)
{
    const auto took = seconds(now() - started);
    if (result.wasOk())
        log::info(name() + ": done in " + took);
    else if (stop.isCancelled())
        log::info(name() + ": cancelled while " + installStageName(stage) + ", after " + took);
    else
        log::error(name() + ": failed while " + installStageName(stage) + ", after " + took + ": " +
                   result.getErrorMessage() + (cause.isNotEmpty() ? " (" + cause + ")" : String()));
}

String InstallTrace::name() const
{
    return "Install " + id + (release.version.isNotEmpty() ? " " + release.version : String());
}
} // namespace lumaret::flows
