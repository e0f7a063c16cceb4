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

    /** Where the job is: one state, never flags that combine. */
    enum class State
    {
        running,
        cancelling,  // stop was asked and the worker has not ended yet
        failed,      // ended with the sentence in error
        checked,     // a check found everything as installed: its sentences in note
        needsRepair, // a check found something amiss: its sentences in error, the row offers "Repair"
        ended        // ended with nothing to say
    };

    Kind kind = Kind::install;
    State state = State::ended;
    InstallStage stage = InstallStage::preparing; // of an install
    double fraction = -1.0;                       // 0..1, or -1 for no measure
    String error;
    // An install's stop request, shared with its worker; none for uninstalls and staged records.
    std::optional<CancelToken> cancel;
    // While downloading: the recent speed (0 while unknown) and the seconds left (negative while
    // unknown).
    double bytesPerSecond = 0.0;
    double secondsLeft = -1.0;
    // While preparing or downloading: nothing has arrived for a few seconds.
    bool waiting = false;
    // While a delta downloads in the package's place: its size and the full package's (else 0).
    int64 deltaBytes = 0, packageBytes = 0;
    // A check's sentences when everything is intact, which stay on the row.
    String note;

    /** A running install at this stage. */
    static Job installing(InstallStage stage, double fraction = -1.0,
                          std::optional<CancelToken> cancel = std::nullopt)
    {
        Job job;
        job.state = State::running;
        job.stage = stage;
        job.fraction = fraction;
        job.cancel = std::move(cancel);
        return job;
    }

    /** A running uninstall. */
    static Job uninstalling() { return of(Kind::uninstall); }

    /** A running job of a kind that has no stages: a roll-back, a roll-forward or a check. */
    static Job of(Kind kind)
    {
        Job job;
        job.kind = kind;
        job.state = State::running;
        return job;
    }

    /** A finished check that leaves these sentences on the row; needing repair when something is
        amiss. */
    static Job checked(const String& sentences, bool amiss)
    {
        Job job;
        job.kind = Kind::check;
        job.state = amiss ? State::needsRepair : State::checked;
        (amiss ? job.error : job.note) = sentences;
        return job;
    }

    /** A job that ended with this sentence for the user. */
    static Job failed(const String& error)
    {
        Job job;
        job.state = State::failed;
        job.error = error;
        return job;
    }

    /** Whether the job's worker has not ended yet (also while it stops). */
    bool running() const { return state == State::running || state == State::cancelling; }
    /** Whether the job ended with a sentence in error, which stays until the user acts. */
    bool hasFailed() const { return state == State::failed || state == State::needsRepair; }
    /** Whether this is a running install at the given stage. */
    bool isAt(InstallStage s) const { return running() && kind == Kind::install && stage == s; }
    /** Whether this is a running install that may still be asked to stop. */
    bool canCancel() const { return state == State::running && kind == Kind::install; }
};

/** How a job's work ended: done, failed with a sentence for the user, or stopped because its stop
    was asked (whatever the flow said then is its own and never shown). */
struct Outcome
{
    enum class Kind
    {
        done,
        failed,
        cancelled
    };

    Kind kind = Kind::done;
    String error; // the sentence, when failed

    /** The outcome of a flow's result; cancelled whenever its stop was asked and it didn't finish. */
    static Outcome of(const Result& result, bool stopAsked)
    {
        if (result.wasOk())
            return {};
        return stopAsked ? Outcome{Kind::cancelled, {}} : Outcome{Kind::failed, result.getErrorMessage()};
    }

    bool done() const { return kind == Kind::done; }
    bool failed() const { return kind == Kind::failed; }
    bool cancelled() const { return kind == Kind::cancelled; }
};
} // namespace lumaret
