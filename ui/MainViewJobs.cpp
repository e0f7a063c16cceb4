// The view's side of every long-running action: installs, uninstalls and the manager's own update
// run on the pool and post their progress and their end back to the message thread.

#include "core/Platform.h"
#include "selfupdate/SelfUpdate.h"
#include "ui/Launch.h"
#include "ui/MainView.h"
#include "ui/ProductRow.h"
#include "ui/SetupView.h"

namespace lumaret
{
// Runs on the message thread up to addJob. The worker then touches the view only by posting:
// progress goes to installProgress and the end to installFinished. A second call for a product
// whose job still runs does nothing.
void MainView::install(const String& id)
{
    auto& job = jobs[id];
    if (job.running)
        return;
    // Shared by the job's record, where cancel() sets it, and the worker, which reads it. Shared
    // ownership keeps it valid when the record is erased first.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Recorded before the pool gets the work, so a quick second press meets the running check. The
    // fraction -1.0 stands for progress without a measure.
    job = Job::installing(InstallStage::preparing, -1.0, stop);
    rebuildRows();

    pool.addJob(
        [this, shared = session.get(), id, stop]
        {
            // A download reports every 64 KiB; the row shows tenths of a percent at most, so only a
            // new stage or a new tenth is posted (a few thousand reports would only queue up).
            std::optional<InstallStage> shownStage;
            // Matches no real value, as those are -1 or at least 0.
            int shownTenths = -2;
            // The callback refers to this worker's locals, so it must not be called after
            // flows::install has returned.
            const auto result =
                flows::install(*shared, id,
                               [&, this](InstallStage stage, double fraction)
                               {
                                   // In thousandths: 0.1231 and 0.1234 both give 123, so the
                                   // second is not posted, while 0.1236 gives 124 and is. Any
                                   // negative fraction becomes -1.
                                   const int tenths =
                                       fraction < 0.0 ? -1 : juce::roundToInt(fraction * 1000.0);
                                   if (stage != shownStage || tenths != shownTenths)
                                   {
                                       shownStage = stage;
                                       shownTenths = tenths;
                                       post([id, stage, fraction](MainView& view)
                                            { view.installProgress(id, stage, fraction); });
                                   }
                                   // A cancel travels back as this return value, so it is noticed
                                   // at the next report and not at once.
                                   return !stop->load();
                               });
            // The flag is read when the message runs, so a cancel pressed after the worker ended,
            // but before this arrives, still counts and keeps an error from being shown.
            post([id, result, stop](MainView& view) { view.installFinished(id, result, stop->load()); });
        });
}

// A new stage rebuilds all rows; a new fraction in the same stage repaints just this one, which
// keeps frequent reports cheap. The stages are compared before the record is overwritten.
void MainView::installProgress(const String& id, InstallStage stage, double fraction)
{
    auto& job = jobs[id];
    if (!job.running)
        return;
    const bool newStage = stage != job.stage;
    job.stage = stage;
    job.fraction = fraction;
    if (newStage)
        rebuildRows();
    else
        repaintRow(id);
}

// Success and cancellation drop the record, so one that remains carries the error text of a
// failure. The reference `job` is dead after the erase and must not be used below it. The overlay
// is told last, once the rows are up to date.
void MainView::installFinished(const String& id, const Result& result, bool cancelled)
{
    auto& job = jobs[id];
    job.running = false;
    // A cancelled install fails with the flow's own text, which the user must not see.
    job.error = result.wasOk() || cancelled ? String() : result.getErrorMessage();
    if (result.wasOk() || cancelled)
        jobs.erase(id);
    refresh();
    rebuildRows();
    if (setup != nullptr)
        setup->installFinished(id, result, cancelled);
}

// Only raises the flag; the row changes when the worker's end is posted. The lookup uses find, so
// cancelling an unknown product creates no record, and a job without a flag is left to run.
void MainView::cancel(const String& id)
{
    const auto found = jobs.find(id);
    if (found != jobs.end() && found->second.cancel != nullptr)
        found->second.cancel->store(true);
}

void MainView::uninstall(const String& id)
{
    const auto* p = product(id);
    if (p == nullptr)
        return;
    const Question question{"Uninstall " + p->name + "?",
                            "This removes " + p->name +
                                " from this computer. You can install it again at any time.",
                            "Uninstall", "Keep"};
    // The answer can come after the view is gone. The shared flag outlives the view and is tested
    // before `view` is touched. The id is captured rather than the product pointer, which a
    // refresh could leave dangling.
    prompter->ask(*this, question,
                  [view = this, flag = alive, id](bool confirmed)
                  {
                      if (!confirmed || !flag->load())
                          return;
                      // The job is recorded only after a yes, so a declined question leaves the
                      // row unchanged.
                      view->jobs[id] = Job::uninstalling();
                      view->rebuildRows();
                      view->pool.addJob(
                          [view, shared = view->session.get(), id]
                          {
                              const auto result = flows::uninstall(*shared, id);
                              view->post([id, result](MainView& v) { v.uninstallFinished(id, result); });
                          });
                  });
}

// A failure replaces the running record with one that holds the message, so the row leaves its
// busy state either way.
void MainView::uninstallFinished(const String& id, const Result& result)
{
    if (result.wasOk())
        jobs.erase(id);
    else
        jobs[id] = Job::failed(result.getErrorMessage());
    refresh();
    rebuildRows();
}

// Does nothing while an update runs or when no newer version is known. If this copy can't replace
// itself, the reason is kept and a manual download is offered instead.
void MainView::updateLumaret()
{
    if (selfUpdating || snapshot.updateVersion.isEmpty())
        return;

    const auto reason = selfupdate::whyNot();
    if (reason.isNotEmpty())
    {
        updateProblem = reason;
        offerDownload("Update Lumaret", reason + " Or download the new version and replace this one.");
        return;
    }

    selfUpdating = true;
    selfUpdateProgress = 0.0;
    rebuildRows();
    // Version, checksum and size are copied here on the message thread, because a refresh may
    // replace the snapshot while the worker downloads.
    pool.addJob(
        [this, shared = session.get(), flag = alive, version = snapshot.updateVersion,
         sha256 = snapshot.updateSha256, size = snapshot.updateSize]
        {
            const auto result = selfupdate::update(shared->api, version, sha256, size,
                                                   [this, flag](double p)
                                                   {
                                                       post(
                                                           [p](MainView& view)
                                                           {
                                                               view.selfUpdateProgress = p;
                                                               view.rebuildRows();
                                                           });
                                                       // Turns false once the view is gone, which tells the
                                                       // update to stop.
                                                       return flag->load();
                                                   });
            post([result](MainView& view) { view.selfUpdateFinished(result); });
        });
}

void MainView::selfUpdateFinished(const Result& result)
{
    selfUpdating = false;
    if (result.wasOk())
    {
        // The relaunch is arranged before the quit is requested, since it has to wait for this
        // process to exit.
        selfupdate::relaunchAfterExit();
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        return;
    }
    rebuildRows();
    updateProblem = selfupdate::isCancellation(result) ? String("cancelled") : result.getErrorMessage();
    offerDownload("Lumaret couldn't update itself", result.getErrorMessage());
}

void MainView::offerDownload(const String& title, const String& message)
{
    // The answer's callback captures nothing, so it can run after the view has gone without a
    // check.
    prompter->ask(*this, {title, message, "Download", "Not now"},
                  [](bool download)
                  {
                      if (download)
                          launch::openAddress(platform::apiBaseUrl() + "/v1/app/" + platform::name());
                  });
}
} // namespace lumaret
