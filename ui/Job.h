#pragma once

#include "installer/InstallProgress.h"

#include <atomic>
#include <memory>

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
    // Set to ask a running install to stop; the worker sees it at its next progress report.
    std::shared_ptr<std::atomic<bool>> cancel;
    // A finished check's sentences, which stay on the row (in error when something is amiss).
    String note;
    // A finished check found something amiss: the row offers "Repair".
    bool repair = false;

    /** A running install at this stage. */
    static Job installing(InstallStage stage, double fraction = -1.0,
                          std::shared_ptr<std::atomic<bool>> cancel = nullptr)
    {
        return {Kind::install, stage, fraction, true, {}, std::move(cancel), {}, false};
    }

    /** A running uninstall. */
    static Job uninstalling()
    {
        return {Kind::uninstall, InstallStage::preparing, -1.0, true, {}, nullptr, {}, false};
    }

    /** A running job of a kind that has no stages: a roll-back, a roll-forward or a check. */
    static Job of(Kind kind) { return {kind, InstallStage::preparing, -1.0, true, {}, nullptr, {}, false}; }

    /** A finished check that leaves these sentences on the row; repair when something is amiss. */
    static Job checked(const String& sentences, bool amiss)
    {
        Job job{Kind::check, InstallStage::preparing, -1.0, false, amiss ? sentences : String(), nullptr, {},
                false};
        job.note = amiss ? String() : sentences;
        job.repair = amiss;
        return job;
    }

    /** A job that ended with this sentence for the user. */
    static Job failed(const String& error)
    {
        return {Kind::install, InstallStage::preparing, -1.0, false, error, nullptr, {}, false};
    }

    /** Whether this is a running install at the given stage. */
    bool isAt(InstallStage s) const { return running && kind == Kind::install && stage == s; }
};
} // namespace lumaret
