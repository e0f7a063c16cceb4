#pragma once

#include "core/CancelToken.h"
#include "core/Catalogue.h"
#include "installer/InstallProgress.h"

namespace lumaret::flows
{
/** Follows one install for the log: each stage as it begins and how long the one before took, the
    download's size and speed, and the end. Pass progress() to the installer in place of the
    caller's callback, which it calls on unchanged. Lives on the installing thread. */
class InstallTrace
{
public:
    /** stop is the install's own token (its cancel joined with the session's stopAll). */
    InstallTrace(const String& productId, const InstallProgress& callersProgress, CancelToken stop);

    /** The callback to hand on: logs stage changes, then tells the caller's. */
    InstallProgress progress();

    /** The release the install got; its size measures the download. */
    void setRelease(const Release& release);

    /** Logs the end: done in how long, cancelled (the token asked to stop), or the failure's
        message, the stage it happened in and what caused it when the
        message does not tell (a status code, say). */
    void finished(const Result& result, const String& cause = {});

private:
    void enter(InstallStage stage, InstallBytes bytes);
    String name() const;

    const String id;
    const InstallProgress callers;
    const CancelToken stop;
    Release release;
    const double started;
    double stageStarted;
    InstallStage stage = InstallStage::preparing;
    // The download's first and last reports: the first already includes any bytes kept from an
    // earlier try, so the speed is measured between the two.
    int64 firstBytes = -1, lastBytes = -1;
    double firstReport = 0.0, lastReport = 0.0;
};
} // namespace lumaret::flows
