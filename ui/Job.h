#pragma once

#include "core/CancelToken.h"
#include "installer/InstallProgress.h"

#include <optional>

namespace lumaret
{
/** One product's running or failed job, as its row and the guided setup show it. A job that ended
    well is dropped; one that failed stays, not running, with its sentence in error. */
struct Job
{
    enum class Kind
    {
        install,
        uninstall,
        rollBack,    // to the kept version, older than the installed one
        rollForward, // to the kept version, newer than the installed one
        check,       // of what is on disk against the receipt
        removeKept   // deleting the kept version
    };

    Kind kind = Kind::install;
    InstallStage stage = InstallStage::preparing; // of an install
    double fraction = -1.0;                       // 0..1, or -1 for no measure
    bool running = false;
    String error;
    // An install's stop request, shared with its worker; none for uninstalls and staged records.
    std::optional<CancelToken> cancel;
    // Stop was asked and the worker has not ended yet.
    bool cancelling = false;
    // While downloading: the recent speed (0 while unknown) and the seconds left (negative while
    // unknown).
    double bytesPerSecond = 0.0;
    double secondsLeft = -1.0;
    // While downloading: nothing has arrived for a few seconds.
    bool waiting = false;
    // A finished check's sentences, which stay on the row (in error when something is amiss).
    String note;
    // A finished check found something amiss: the row offers "Repair".
    bool repair = false;

    /** A running install at this stage. */
    static Job installing(InstallStage stage, double fraction = -1.0,
                          std::optional<CancelToken> cancel = std::nullopt)
    {
        Job job;
        job.stage = stage;
        job.fraction = fraction;
        job.running = true;
        job.cancel = std::move(cancel);
        return job;
    }

    /** A running uninstall. */
    static Job uninstalling()
    {
        Job job;
        job.kind = Kind::uninstall;
        job.running = true;
        return job;
    }

    /** A running job of a kind that has no stages: a roll-back, a roll-forward or a check. */
    static Job of(Kind kind)
    {
        Job job;
        job.kind = kind;
        job.running = true;
        return job;
    }

    /** A finished check that leaves these sentences on the row; repair when something is amiss. */
    static Job checked(const String& sentences, bool amiss)
    {
        Job job;
        job.kind = Kind::check;
        job.error = amiss ? sentences : String();
        job.note = amiss ? String() : sentences;
        job.repair = amiss;
        return job;
    }

    /** A job that ended with this sentence for the user. */
    static Job failed(const String& error)
    {
        Job job;
        job.error = error;
        return job;
    }

    /** Whether this is a running install at the given stage. */
    bool isAt(InstallStage s) const { return running && kind == Kind::install && stage == s; }
    /** Whether this is a running install that may still be asked to stop. */
    bool canCancel() const { return running && kind == Kind::install && !cancelling; }
};
} // namespace lumaret
