#pragma once

#include "core/CancelToken.h"
#include "core/Catalogue.h"
#include "installer/InstallProgress.h"

namespace lumaret::flows
{
/** Follows one install for the log: each stage as it begins and how long the one before took, and
    the end (the installer logs the download's figures). Pass progress() to the installer in place of the
    caller's callback, which it calls on unchanged. Lives on the installing thread. */
class InstallTrace
{
public:
    /** stop is the install's own token (its cancel joined with the session's stopAll). */
    InstallTrace(const String& productId, const InstallProgress& callersProgress, CancelToken stop);

    /** The callback to hand on: logs stage changes, then tells the caller's. */
    InstallProgress progress();

    /** The release the install got: the log names its version, size and kinds. */
    void setRelease(const Release& release);

    /** Logs the end: done in how long, cancelled (the token asked to stop), or the failure's
        message, the stage it happened in and what caused it when the
        message does not tell (a status code, say). */
    void finished(const Result& result, const String& cause = {});

    /** Logs the end of an install that was refused before its download, and why. */
    void refused(const String& why);

private:
    void enter(InstallStage stage);
    String name() const;

    const String id;
    const InstallProgress callers;
    const CancelToken stop;
    Release release;
    const double started;
    double stageStarted;
    InstallStage stage = InstallStage::preparing;
};
} // namespace lumaret::flows
