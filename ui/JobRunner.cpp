#include "ui/JobRunner.h"

#include "core/Platform.h"
#include "flows/Flows.h"
#include "flows/FormatFlows.h"
#include "selfupdate/SelfUpdate.h"
#include "ui/Announcer.h"
#include "ui/ProductText.h"

namespace lumaret
{
namespace
{
constexpr int retryTimer = 2, rateTimer = 3;
// Offline, the refresh is tried again after these pauses, growing up to the last.
constexpr int firstRetryMs = 3000, longestRetryMs = 60000;
// A download's speed and time left are shown afresh this often, so that a stall shows.
constexpr int rateRepaintMs = 500;

// Says how a product's job ended, for those who don't see its row change.
void announceEnd(const ProductInfo* product, Job::Kind kind, const Outcome& outcome)
{
    if (product != nullptr)
        announcer::announce(text::jobEnded(product->name, kind, product->hasUpdate(), outcome),
                            outcome.failed());
}
} // namespace

JobRunner::JobRunner(Session& shared, Library& shown)
    : session(shared), library(shown), retryPauseMs(firstRetryMs)
{
}

JobRunner::~JobRunner()
{
    close();
}

void JobRunner::close()
{
    stopTimer(retryTimer);
    stopTimer(rateTimer);
    // Every install, refresh, check and the manager's own update return within moments of this
    // (kept downloads stay for later; a plan under way finishes or rolls back; an uninstall runs to
    // its end), so the window closes at once instead of waiting on a stalled network. The pool is
    // then joined for as long as that takes: a worker killed by force would take the process down.
    session.stopAll.cancel();
    background.close();
}

void JobRunner::post(std::function<void(JobRunner&)> call)
{
    background.post([runner = this, call = std::move(call)] { call(*runner); });
}

void JobRunner::refresh()
{
    if (library.preview())
        return;
    // A job that ends during a refresh may have changed what the running one already read:
    // one more refresh follows, however many were asked for meanwhile.
    if (library.refreshing())
    {
        refreshAgain = true;
        return;
    }
    library.setRefreshing(true);
    background.run(
        [this, shared = &session]
        {
            std::string listed;
            auto result = flows::refresh(*shared, &listed);
            // Which installed products keep a version; its size is measured when a menu shows it.
            std::map<String, flows::KeptVersionInfo> keptNow;
            for (auto& p : result.products)
                if (p.managed)
                    if (auto info = flows::keptVersion(*shared, p.id, false))
                        keptNow[p.id] = *info;
            const bool online = result.online;
            post(
                [result = std::move(result), keptNow = std::move(keptNow),
                 damaged = shared->takeDamaged()](JobRunner& runner) mutable
                {
                    runner.refreshed(std::move(result), std::move(keptNow));
                    if (!damaged.empty() && runner.onDamaged)
                        runner.onDamaged(damaged);
                });
            // Written while the list is being shown, not on its way.
            if (online)
                flows::rememberLibrary(*shared, std::move(listed));
        });
}

void JobRunner::refreshed(Snapshot result, std::map<String, flows::KeptVersionInfo> keptNow)
{
    if (library.preview())
        return;
    const bool wasOnline = library.loaded() ? library.online() : true;
    const bool online = result.online;
    {
        const Library::Batch batch(library);
        library.setKept(std::move(keptNow));
        library.replace(std::move(result));
        library.setRefreshing(false);
    }

    // Offline, try again by itself with growing pauses; online, the pause starts afresh, and an
    // idle window asks again now and then, so that a server gone down shows without a click.
    if (online)
    {
        retryPauseMs = firstRetryMs;
        startTimer(retryTimer, onlinePauseMs);
    }
    else
    {
        startTimer(retryTimer, retryPauseMs);
        retryPauseMs = juce::jmin(retryPauseMs * 2, longestRetryMs);
    }

    if (std::exchange(refreshAgain, false))
        refresh();
    if (online != wasOnline)
        announcer::announce(online ? text::backOnline() : library.offlineNote());
}

void JobRunner::windowActivated()
{
    if (library.loaded() && !library.online())
        refresh();
}

int JobRunner::retryPause() const
{
    return isTimerRunning(retryTimer) ? getTimerInterval(retryTimer) : 0;
}

void JobRunner::timerCallback(int timer)
{
    if (timer == retryTimer)
        stopTimer(retryTimer);
    if (timer == rateTimer)
        return showRates();
    refresh();
}

void JobRunner::install(const String& id)
{
    // The manager replacing itself would quit in the middle of the install.
    if (library.selfUpdating())
        return;
    if (const auto* job = library.job(id); job != nullptr && job->running())
        return;
    CancelToken stop;
    // Until the first bytes come, the job waits for the server's answer: a stall there shows too.
    rates[id] = {};
    rates[id].add(juce::Time::getMillisecondCounterHiRes(), 0);
    if (!isTimerRunning(rateTimer))
        startTimer(rateTimer, rateRepaintMs);
    library.setJob(id, Job::installing(InstallStage::preparing, -1.0, stop));

    background.run(
        [this, shared = &session, id, stop]
        {
            // The installer paces its reports (each new tenth of a percent, or every 100 ms), so
            // every one is posted: the time-paced ones carry the speed through a slow download.
            const auto result = flows::install(
                *shared, id,
                [this, id](InstallStage stage, InstallBytes bytes) {
                    post([id, stage, bytes](JobRunner& runner) { runner.installProgress(id, stage, bytes); });
                },
                stop);
            post([id, result, stop](JobRunner& runner)
                 { runner.installFinished(id, Outcome::of(result, stop.isCancelled())); });
        });
}

void JobRunner::installProgress(const String& id, InstallStage stage, InstallBytes bytes)
{
    const auto* current = library.job(id);
    if (current == nullptr || !current->running())
        return;
    auto job = *current;
    const bool newStage = stage != job.stage;
    job.stage = stage;
    job.fraction = bytes.fraction();
    job.deltaBytes = stage == InstallStage::downloading && bytes.package > 0 ? bytes.total : 0;
    job.packageBytes = job.deltaBytes > 0 ? bytes.package : 0;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (stage == InstallStage::downloading && bytes.total > 0)
    {
        auto& rate = rates[id];
        // The wait for the answer is no part of the download's speed.
        if (newStage)
            rate = {};
        rate.add(now, bytes.done);
        job.bytesPerSecond = rate.bytesPerSecond(now);
        job.secondsLeft = rate.secondsLeft(bytes.total, now);
        job.waiting = rate.stalled(now);
        if (!isTimerRunning(rateTimer))
            startTimer(rateTimer, rateRepaintMs);
    }
    else
    {
        job.bytesPerSecond = 0.0;
        job.secondsLeft = -1.0;
        const auto rate = rates.find(id);
        job.waiting = stage == InstallStage::preparing && rate != rates.end() && rate->second.stalled(now);
    }

    if (newStage)
        library.setJob(id, job);
    else
        library.updateJob(id, job);
}

void JobRunner::showRates()
{
    // A stalled download reports nothing: its speed falls and its time left goes unknown here.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    bool any = false;
    for (auto& [id, rate] : rates)
    {
        const auto* current = library.job(id);
        const auto* p = library.product(id);
        const bool asking = current != nullptr && current->isAt(InstallStage::preparing);
        if (current == nullptr || !(asking || current->isAt(InstallStage::downloading)) || p == nullptr)
            continue;
        any = true;
        auto job = *current;
        job.waiting = rate.stalled(now);
        if (!asking)
        {
            job.bytesPerSecond = rate.bytesPerSecond(now);
            job.secondsLeft = rate.secondsLeft(p->latest.size, now);
        }
        else if (job.waiting == current->waiting)
            continue;
        library.updateJob(id, job);
    }
    if (!any)
        stopTimer(rateTimer);
}

void JobRunner::installFinished(const String& id, const Outcome& outcome)
{
    rates.erase(id);
    {
        const Library::Batch batch(library);
        if (outcome.failed())
            library.setJob(id, Job::failed(outcome.error));
        else
            library.clearJob(id);
        announceEnd(library.product(id), Job::Kind::install, outcome);
        if (outcome.done())
            showOutcome(id);
        refresh();
    }
    if (onInstallEnded)
        onInstallEnded(id, outcome);
}

void JobRunner::cancel(const String& id)
{
    const auto* current = library.job(id);
    if (current == nullptr || !current->cancel || !current->canCancel())
        return;
    current->cancel->cancel();
    // The flow ends within moments; until then the row says it is stopping.
    auto job = *current;
    job.state = Job::State::cancelling;
    library.updateJob(id, job);
}

void JobRunner::uninstall(const String& id)
{
    library.setJob(id, Job::uninstalling());
    background.run(
        [this, shared = &session, id]
        {
            const auto result = flows::uninstall(*shared, id);
            post([id, result](JobRunner& runner) { runner.uninstallFinished(id, result); });
        });
}

void JobRunner::uninstallFinished(const String& id, const Result& result)
{
    const Library::Batch batch(library);
    if (result.wasOk())
    {
        library.clearJob(id);
        showOutcome(id);
    }
    else
        library.setJob(id, Job::failed(result.getErrorMessage()));
    announceEnd(library.product(id), Job::Kind::uninstall, Outcome::of(result, false));
    refresh();
}

void JobRunner::runOperation(const String& id, Job::Kind kind, std::function<Job(Session&)> work)
{
    if (const auto* job = library.job(id); job != nullptr && job->running())
        return;
    library.setJob(id, Job::of(kind));
    background.run(
        [this, shared = &session, id, kind, work = std::move(work)]
        {
            auto ended = work(*shared);
            post(
                [id, kind, ended = std::move(ended)](JobRunner& runner)
                {
                    auto& library = runner.library;
                    const Library::Batch batch(library);
                    // A job that ended well and leaves nothing to say is dropped.
                    if (ended.state == Job::State::ended)
                        library.clearJob(id);
                    else
                        library.setJob(id, ended);
                    if (kind != Job::Kind::check)
                        announceEnd(library.product(id), kind,
                                    ended.error.isEmpty() ? Outcome{}
                                                          : Outcome{Outcome::Kind::failed, ended.error});
                    else
                        announcer::announce(ended.error.isEmpty() ? ended.note : text::fromBelow(ended.error),
                                            ended.error.isNotEmpty());
                    runner.refresh();
                });
        });
}

void JobRunner::rollBack(const String& id)
{
    const auto* kept = library.kept(id);
    if (kept == nullptr || kept->unreadable)
        return;
    runOperation(id, kept->newer ? Job::Kind::rollForward : Job::Kind::rollBack,
                 [id](Session& shared)
                 {
                     const auto result = flows::rollBack(shared, id);
                     return result.wasOk() ? Job{} : Job::failed(result.getErrorMessage());
                 });
}

void JobRunner::checkInstallation(const String& id)
{
    runOperation(id, Job::Kind::check,
                 [id](Session& shared)
                 {
                     const auto check = flows::checkInstallation(shared, id);
                     return Job::checked(text::checkSentences(check), check.recorded && !check.intact());
                 });
}

void JobRunner::removeKeptVersion(const String& id)
{
    runOperation(id, Job::Kind::removeKept,
                 [id](Session& shared)
                 {
                     const auto result = flows::removeKeptVersion(shared, id);
                     return result.wasOk() ? Job{} : Job::failed(result.getErrorMessage());
                 });
}

void JobRunner::updateAll()
{
    if (library.selfUpdating())
        return;
    // The pool runs three at a time; the others wait showing "Preparing…".
    for (auto& id : library.updatable())
        install(id);
}

void JobRunner::showOutcome(const String& id)
{
    // What the job wrote or removed shows at once; the refresh that follows confirms it.
    library.setInstalled(id, session.receipt(id));
}

void JobRunner::readFormats()
{
    library.setFormats(session.currentSettings());
}

void JobRunner::chooseKind(const String& kind, bool chosen,
                           std::function<void(const Result&, const std::vector<ProductInfo>&)> then)
{
    background.run(
        [this, shared = &session, kind, chosen, shown = library.snapshot(), then = std::move(then)]
        {
            const auto result = flows::chooseKind(*shared, kind, chosen);
            auto withKind =
                chosen ? std::vector<ProductInfo>() : flows::productsWithKind(*shared, shown, kind);
            post(
                [result, withKind = std::move(withKind), then](JobRunner& runner)
                {
                    runner.readFormats();
                    then(result, withKind);
                });
        });
}

void JobRunner::removeKind(const String& kind, const std::vector<ProductInfo>& products,
                           std::function<void(const Result&)> then)
{
    // Only the products shown as uninstalling here end that way: another job of one goes on.
    StringArray marked;
    {
        const Library::Batch batch(library);
        for (auto& p : products)
            if (const auto* job = library.job(p.id); job == nullptr || !job->running())
            {
                library.setJob(p.id, Job::uninstalling());
                marked.add(p.id);
            }
    }
    background.run(
        [this, shared = &session, kind, products, marked, then = std::move(then)]
        {
            const auto removed = flows::removeKind(*shared, kind, products);
            post(
                [marked, removed, then](JobRunner& runner)
                {
                    {
                        const Library::Batch batch(runner.library);
                        for (auto& id : marked)
                            runner.library.clearJob(id);
                        runner.refresh();
                    }
                    if (then)
                        then(removed);
                });
        });
}

void JobRunner::updateManager(std::function<void(const Result&)> finished)
{
    const auto& offer = library.snapshot();
    library.setSelfUpdate(true, 0.0);
    background.run(
        [this, shared = &session, version = offer.updateVersion, sha256 = offer.updateSha256,
         size = offer.updateSize, finished = std::move(finished)]
        {
            const auto result = selfupdate::update(
                shared->api, version, sha256, size,
                [this](double p) { post([p](JobRunner& runner) { runner.library.setSelfUpdate(true, p); }); },
                shared->stopAll);
            post([result, finished](JobRunner&) { finished(result); });
        });
}

String JobRunner::managerDownloadAddress() const
{
    return session.api.baseUrl + "/v1/app/" + platform::name();
}
} // namespace lumaret
