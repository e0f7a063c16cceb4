#include "ui/MainView.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "selfupdate/SelfUpdate.h"
#include "core/BuildVersion.h"
#include "core/Formats.h"
#include "flows/FormatFlows.h"
#include "ui/Announcer.h"
#include "ui/FormatsPanel.h"
#include "ui/Launch.h"
#include "ui/Palette.h"
#include "ui/ProductRow.h"
#include "ui/ProductText.h"
#include "ui/ReadOut.h"
#include "ui/Search.h"
#include "ui/SetupView.h"

namespace lumaret
{
namespace
{
// The list lines up with the header.
constexpr int margin = Header::margin;
constexpr int scrollBarThickness = 8;
constexpr int animationTimer = 1, hourlyTimer = 2, retryTimer = 3, rateTimer = 4;
// Offline, the refresh is tried again after these pauses, growing up to the last.
constexpr int firstRetryMs = 3000, longestRetryMs = 60000;
// A download's speed and time left are shown afresh this often, so that a stall shows.
constexpr int rateRepaintMs = 500;
constexpr size_t maxProductsWithoutSearch = 8;
using text::ellipsis;

// Says how a product's job ended, for those who don't see its row change.
void announceEnd(const ProductInfo* product, Job::Kind kind, const Result& result, bool cancelled)
{
    if (product != nullptr)
        announcer::announce(
            text::jobEnded(product->name, kind,
                           product->installedVersion.isNotEmpty() &&
                               compareVersions(product->latest.version, product->installedVersion) == 1,
                           result, cancelled),
            result.failed() && !cancelled);
}
} // namespace

MainView::MainView(Session& shared) : session(shared), prompter(std::make_unique<AlertPrompter>())
{
    setLookAndFeel(&look);

    header.onUpdateLumaret = [this] { updateLumaret(); };
    header.onUpdateAll = [this] { updateAll(); };
    header.onRetry = [this] { refresh(); };
    header.onMore = [this] { showHeaderMenu(); };
    // A new search shows its first matches, wherever the list was scrolled to.
    header.onSearchTyped = [this]
    {
        updateList();
        list.setViewPosition(0, 0);
    };
    header.onSearchCleared = [this] { updateList(); };
    addAndMakeVisible(header);
    readFormats();

    setWantsKeyboardFocus(true);
    setTitle("Lumaret");
    setFocusContainerType(FocusContainerType::focusContainer);
    addChildComponent(checkingNote);

    list.setScrollBarThickness(scrollBarThickness);
    list.jobOf = [this](const String& id) { return jobOf(id); };
    list.settings = &chosenFormats;
    list.onInstall = [this](const String& id)
    {
        if (const auto* job = jobOf(id); job != nullptr && job->repair)
            repair(id);
        else
            install(id);
    };
    list.onCancel = [this](const String& id) { cancel(id); };
    list.onMenu = [this](const String& id, juce::Component& anchor) { showMenu(id, anchor); };
    addAndMakeVisible(list);
    juce::Desktop::getInstance().addFocusChangeListener(this);

    setSize(680, 560);
    refresh();
    startTimer(hourlyTimer, 60 * 60 * 1000);
}

MainView::~MainView()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    setup.reset();
    formats.reset();
    // Every install, refresh, check and the manager's own update return within moments of this
    // (kept downloads stay for later; a plan under way finishes or rolls back; an uninstall runs to
    // its end), so the window closes at once instead of waiting on a stalled network. The pool is
    // then joined for as long as that takes: a worker killed by force would take the process down.
    session.stopAll.cancel();
    background.close();
    setLookAndFeel(nullptr);
}

void MainView::post(std::function<void(MainView&)> call)
{
    background.post([view = this, call = std::move(call)] { call(*view); });
}

void MainView::refresh()
{
    if (previewMode)
        return;
    // A job that ends during a refresh may have changed what the running one already read:
    // one more refresh follows, however many were asked for meanwhile.
    if (refreshing)
    {
        refreshAgain = true;
        return;
    }
    refreshing = true;
    keepAnimating();
    background.run(
        [this, shared = &session]
        {
            auto result = flows::refresh(*shared);
            // What each installed product keeps: a look at its record and a walk of its bundles.
            std::map<String, flows::KeptVersionInfo> keptNow;
            for (auto& p : result.products)
                if (p.managed)
                    if (auto info = flows::keptVersion(*shared, p.id))
                        keptNow[p.id] = *info;
            post(
                [result = std::move(result), keptNow = std::move(keptNow),
                 damaged = shared->takeDamaged()](MainView& view)
                {
                    if (view.previewMode)
                        return;
                    const bool wasOnline = view.loaded ? view.snapshot.online : true;
                    view.kept = keptNow;
                    view.refreshed(result);
                    if (view.snapshot.online != wasOnline)
                        announcer::announce(view.snapshot.online ? String("Back online.")
                                                                 : view.offlineNote());
                    view.tellDamaged(damaged);
                });
        });
}

void MainView::refreshed(Snapshot result)
{
    // A failed job's row stays with its message until the user acts on it, even when the list
    // that follows no longer names the product.
    for (auto& [id, job] : jobs)
        if (!job.running && job.error.isNotEmpty())
            if (const auto* shown = product(id))
            {
                const auto same = [&id = id](const ProductInfo& p) { return p.id == id; };
                if (std::none_of(result.products.begin(), result.products.end(), same))
                    result.products.push_back(*shown);
            }

    snapshot = std::move(result);
    loaded = true;
    refreshing = false;

    // Offline, try again by itself with growing pauses; online, the pause starts afresh.
    if (snapshot.online)
    {
        retryPauseMs = firstRetryMs;
        stopTimer(retryTimer);
    }
    else
    {
        startTimer(retryTimer, retryPauseMs);
        retryPauseMs = juce::jmin(retryPauseMs * 2, longestRetryMs);
    }

    rebuildRows();
    if (std::exchange(refreshAgain, false))
        refresh();
}

void MainView::windowActivated()
{
    if (loaded && !snapshot.online)
        refresh();
}

int MainView::retryPause() const
{
    return isTimerRunning(retryTimer) ? getTimerInterval(retryTimer) : 0;
}

const ProductInfo* MainView::product(const String& id) const
{
    for (auto& p : snapshot.products)
        if (p.id == id)
            return &p;
    return nullptr;
}

bool MainView::anyJobRunning() const
{
    for (auto& [id, job] : jobs)
        if (job.running)
            return true;
    return false;
}

Header::State MainView::headerState() const
{
    Header::State state;
    if (selfUpdating)
    {
        state.updateText = "Updating Lumaret" + ellipsis;
        if (selfUpdateProgress >= 0.0)
            state.updateText << " " << juce::roundToInt(selfUpdateProgress * 100.0) << "%";
    }
    else if (snapshot.updateVersion.isNotEmpty())
        state.updateText = "Update Lumaret to " + snapshot.updateVersion;
    // The manager's update quits and reopens it: it waits for the products' jobs.
    const bool jobsRun = anyJobRunning();
    state.updateEnabled = !selfUpdating && !jobsRun && !refreshing;
    if (jobsRun && !selfUpdating)
        state.updateTooltip = "Lumaret updates itself once the installs under way are done.";
    state.offline = offlineNoteShown();
    if (state.offline)
        state.offlineNote = offlineNote();
    state.retryEnabled = !refreshing;
    state.updatable = productsToUpdate().size();
    state.updateAllShown = state.updatable >= 2 && setup == nullptr;
    state.updateAllEnabled = !selfUpdating && !jobsRun;
    state.searchShown = snapshot.products.size() > maxProductsWithoutSearch && setup == nullptr;
    return state;
}

bool MainView::offlineNoteShown() const
{
    return loaded && setup == nullptr && !snapshot.online && snapshot.error.isNotEmpty();
}

String MainView::offlineNote() const
{
    // Releases known offline come from the library the server last listed.
    const bool remembered = std::any_of(snapshot.products.begin(), snapshot.products.end(),
                                        [](const ProductInfo& p) { return p.latest.version.isNotEmpty(); });
    return text::offlineNote(remembered, snapshot.unreadable);
}

void MainView::tellDamaged(const std::vector<Session::DamagedFile>& files)
{
    if (files.empty())
        return;
    StringArray notes;
    for (const auto& file : files)
    {
        const auto* p = product(file.productId);
        notes.add(text::damagedFileNote(file, p != nullptr ? p->name : file.productId));
    }
    prompter->ask(*this, {"A damaged file was kept", notes.joinIntoString("\n\n"), "OK", {}, {}, false},
                  [](Answer) {});
}

void MainView::rebuildRows()
{
    list.setVisible(setup == nullptr);
    list.setActionsEnabled(!selfUpdating);

    header.show(headerState());
    updateList();

    if (setup != nullptr)
    {
        // The checklist lists what an install would put here: the chosen kinds only.
        std::optional<ProductInfo> chosen;
        if (const auto* p = product(setup->productId))
        {
            chosen = *p;
            chosen->latest.components = componentsToInstall(p->latest, chosenFormats);
        }
        setup->show(chosen ? &*chosen : nullptr, jobOf(setup->productId), snapshot.online);
    }
    resized();
    repaint();
    keepAnimating();
}

void MainView::paint(juce::Graphics& g)
{
    auto area = getLocalBounds();
    area.removeFromTop(Header::height);

    // The header paints its own band over this.
    g.fillAll(palette::background);

    if (loaded)
    {
        const auto& search = header.search;
        if (setup == nullptr && search.isVisible() && search.getText().trim().isNotEmpty() &&
            list.size() == 0)
        {
            g.setColour(palette::muted);
            g.setFont(look.body(15.0f));
            g.drawText(text::noMatch(search.getText().trim()),
                       area.reduced(margin, 0).withTrimmedTop(26).withHeight(24),
                       juce::Justification::centredLeft, true);
        }
        return;
    }

    const float pulse = 0.35f + 0.65f * (0.5f + 0.5f * std::sin(6.0f * phase));
    g.setColour(palette::accent.withAlpha(pulse));
    g.fillEllipse(area.withTrimmedLeft(margin).withTrimmedTop(26).withSize(7, 7).toFloat());
    g.setColour(palette::muted);
    g.setFont(look.body(15.0f));
    g.drawText(checkingText(),
               area.withTrimmedLeft(50).withTrimmedRight(margin).withHeight(juce::jmin(area.getHeight(), 60)),
               juce::Justification::centredLeft, true);
}

void MainView::resized()
{
    auto area = getLocalBounds();
    header.setBounds(area.withHeight(Header::height));
    header.show(headerState());
    if (formats != nullptr)
        formats->setBounds(getLocalBounds());
    area.removeFromTop(Header::height);
    // What the view paints under the header while the list loads.
    checkingNote.set(loaded ? String() : checkingText());
    checkingNote.setVisible(!loaded);
    checkingNote.setBounds(area.withHeight(60));
    const int aw = juce::jmax(area.getWidth() - 2 * margin, 0);

    if (setup != nullptr)
    {
        setup->setBounds(area.reduced(margin, 0).withTrimmedTop(8));
        return;
    }

    // Rows keep their full height; what does not fit is reached by scrolling.
    list.setBounds(area.withTrimmedLeft(margin).withWidth(aw + juce::jmin(scrollBarThickness, margin)));
}

void MainView::updateList()
{
    // The search hides products without changing the list itself; the typed text folds once.
    const auto typed = header.typed();
    std::vector<const ProductInfo*> shown;
    shown.reserve(snapshot.products.size());
    for (auto& p : snapshot.products)
        if (typed.isEmpty() || search::fold(p.name).contains(typed))
            shown.push_back(&p);
    list.show(std::move(shown), snapshot.online);
}

String MainView::checkingText()
{
    return "Checking your products" + ellipsis;
}

StringArray MainView::productsToUpdate() const
{
    // Offline nothing can be fetched, as the rows offer no Update then.
    StringArray ids;
    if (!snapshot.online)
        return ids;
    for (auto& p : snapshot.products)
        if (p.installedVersion.isNotEmpty() && p.latest.version.isNotEmpty() &&
            compareVersions(p.latest.version, p.installedVersion) == 1)
            ids.add(p.id);
    return ids;
}

void MainView::updateAll()
{
    if (selfUpdating)
        return;
    // The pool runs three at a time; the others wait showing "Preparing…".
    for (auto& id : productsToUpdate())
        install(id);
}

bool MainView::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && setup != nullptr && setup->step == SetupView::Step::install)
    {
        const auto found = jobs.find(setup->productId);
        if (found == jobs.end() || !found->second.running)
        {
            closeSetup();
            return true;
        }
    }
    return false;
}

bool MainView::animates() const
{
    if (refreshing && !loaded)
        return true;
    for (auto& [id, job] : jobs)
        if (job.running && job.fraction < 0.0)
            return true;
    return false;
}

bool MainView::animationRunning() const
{
    return isTimerRunning(animationTimer);
}

void MainView::keepAnimating()
{
    if ((animates() || !loaded) && !isTimerRunning(animationTimer))
        startTimer(animationTimer, 1000 / 30);
}

void MainView::timerCallback(int timer)
{
    if (timer == hourlyTimer)
        return refresh();
    if (timer == retryTimer)
    {
        stopTimer(retryTimer);
        return refresh();
    }
    if (timer == rateTimer)
        return showRates();

    const bool moving = animates();
    phase += 1.0f / 45.0f;
    if (moving)
        list.setPhase(phase);
    if (!loaded)
        repaint();
    else if (!moving)
        stopTimer(animationTimer);
}

void MainView::globalFocusChanged(juce::Component* focused)
{
    // The formats panel keeps the keyboard while it is open, as a dialog does: the closing menu
    // and the window coming back to the front would hand it to the header's button.
    if (formats != nullptr && focused != nullptr && isParentOf(focused) && !formats->isParentOf(focused))
        juce::MessageManager::callAsync(
            [safe = juce::Component::SafePointer<FormatsPanel>(formats.get())]
            {
                if (safe != nullptr)
                    safe->box(formats::kinds()[0])->grabKeyboardFocus();
            });
    list.keepInView(focused);
}

void MainView::repaintRow(const String& id)
{
    list.refreshRow(id);
}

std::vector<MainView::MenuEntry> MainView::menuEntries(const String& id)
{
    std::vector<MenuEntry> entries;
    const auto* p = product(id);
    if (p == nullptr)
        return entries;

    // The app is the last installed path that is an app bundle or no plug-in at all.
    static const StringArray pluginEndings{".vst3", ".component", ".clap", ".aaxplugin"};
    File app;
    for (auto& path : p->paths)
    {
        bool plugin = false;
        for (auto& ending : pluginEndings)
            plugin = plugin || path.endsWithIgnoreCase(ending);
        if (path.endsWithIgnoreCase(".app") || !plugin)
            app = File(path);
    }

    if (p->latest.version.isNotEmpty())
        entries.push_back({"Guided setup" + ellipsis, [this, id] { openSetup(id); }});
    if (app != File() && app.exists())
        entries.push_back({"Open " + p->name, [app] { launch::openApplication(app); }});
    if (!p->paths.isEmpty())
    {
        const File first(p->paths[0]);
        entries.push_back({text::revealText(), [first] { platform::revealInFileBrowser(first); }});
    }
    if (p->latest.notes.trim().isNotEmpty())
        entries.push_back({text::whatsNewEntry(p->name, p->latest.version), [this, id] { showNotes(id); }});
    if (const auto* job = jobOf(id); job != nullptr && job->repair && p->latest.version.isNotEmpty())
        entries.push_back({"Repair", [this, id] { repair(id); }});
    else if (p->installedVersion.isNotEmpty() && p->latest.version.isNotEmpty() &&
             compareVersions(p->latest.version, p->installedVersion) <= 0)
        entries.push_back({"Reinstall", [this, id] { install(id); }});
    if (p->managed && p->installedVersion.isNotEmpty())
        entries.push_back({"Check installation", [this, id] { checkInstallation(id); }});
    if (const auto found = kept.find(id); found != kept.end() && p->managed)
    {
        const auto& info = found->second;
        entries.push_back({text::keptVersionEntry(info.version, info.newer), [this, id] { rollBack(id); }});
        entries.push_back(
            {text::removeKeptEntry(info.version, info.bytesOnDisk), [this, id] { removeKeptVersion(id); }});
    }
    if (p->managed)
        entries.push_back({"Uninstall" + ellipsis, [this, id] { uninstall(id); }});
    return entries;
}

void MainView::showMenu(const String& id, juce::Component& target)
{
    auto entries = menuEntries(id);
    if (entries.empty())
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    for (auto& entry : entries)
        menu.addItem(entry.text, entry.action);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target).withMinimumWidth(220));
}

void MainView::openSetup(const String& id)
{
    createSetup(id);
    rebuildRows();
}

void MainView::createSetup(const String& id)
{
    setup = std::make_unique<SetupView>(id, look);
    setup->onInstall = [this, id]
    {
        // A failed job's record gives way to the new attempt.
        jobs.erase(id);
        install(id);
    };
    setup->onCancel = [this, id] { cancel(id); };
    setup->onClose = [this] { closeSetup(); };
    addAndMakeVisible(*setup);
}

void MainView::closeSetup()
{
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<MainView>(this)]
        {
            if (safe == nullptr || safe->setup == nullptr)
                return;
            if (safe->snapshot.products.empty() && !safe->previewMode)
                return;
            safe->setup.reset();
            safe->rebuildRows();
        });
}

void MainView::previewSetup(int step, const ProductInfo& sample, std::optional<Job> job,
                            const String& message, bool isError)
{
    previewMode = true;
    snapshot.products = {sample};
    snapshot.online = true;
    loaded = true;
    jobs.clear();
    if (job)
        jobs[sample.id] = *job;

    createSetup(sample.id);
    rebuildRows();
    setup->previewStep(step, message, isError);
    rebuildRows();
}

void MainView::previewJob(const String& id, std::optional<Job> job)
{
    if (job)
        jobs[id] = *job;
    else
        jobs.erase(id);
    rebuildRows();
}

const Job* MainView::jobOf(const String& id) const
{
    const auto found = jobs.find(id);
    return found == jobs.end() ? nullptr : &found->second;
}

void MainView::setPrompter(std::unique_ptr<Prompter> replacement)
{
    prompter = std::move(replacement);
}

// The view's side of every long-running action: installs, uninstalls and the manager's own update
// run on the pool and post their progress and their end back to the message thread.

void MainView::install(const String& id)
{
    // The manager replacing itself would quit in the middle of the install.
    if (selfUpdating)
        return;
    auto& job = jobs[id];
    if (job.running)
        return;
    CancelToken stop;
    job = Job::installing(InstallStage::preparing, -1.0, stop);
    rates.erase(id);
    rebuildRows();

    background.run(
        [this, shared = &session, id, stop]
        {
            // The installer paces its reports (each new tenth of a percent, or every 100 ms), so
            // every one is posted: the time-paced ones carry the speed through a slow download.
            const auto result = flows::install(
                *shared, id,
                [this, id](InstallStage stage, InstallBytes bytes)
                { post([id, stage, bytes](MainView& view) { view.installProgress(id, stage, bytes); }); },
                stop);
            post([id, result, stop](MainView& view)
                 { view.installFinished(id, result, stop.isCancelled()); });
        });
}

void MainView::installProgress(const String& id, InstallStage stage, InstallBytes bytes)
{
    const auto found = jobs.find(id);
    if (found == jobs.end() || !found->second.running)
        return;
    auto& job = found->second;
    const bool newStage = stage != job.stage;
    job.stage = stage;
    job.fraction = bytes.fraction();

    if (stage == InstallStage::downloading && bytes.total > 0)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        auto& rate = rates[id];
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
        job.waiting = false;
    }

    if (newStage)
        rebuildRows();
    else
        showJob(id);
}

void MainView::showRates()
{
    // A stalled download reports nothing: its speed falls and its time left goes unknown here.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    bool any = false;
    for (auto& [id, rate] : rates)
    {
        const auto found = jobs.find(id);
        const auto* p = product(id);
        if (found == jobs.end() || !found->second.isAt(InstallStage::downloading) || p == nullptr)
            continue;
        any = true;
        found->second.bytesPerSecond = rate.bytesPerSecond(now);
        found->second.secondsLeft = rate.secondsLeft(p->latest.size, now);
        found->second.waiting = rate.stalled(now);
        showJob(id);
    }
    if (!any)
        stopTimer(rateTimer);
}

void MainView::showJob(const String& id)
{
    const auto* p = product(id);
    if (p == nullptr)
        return;
    list.refreshRow(id);
    if (setup != nullptr && setup->productId == id)
        setup->show(p, jobOf(id), snapshot.online);
}

void MainView::showOutcome(const String& id)
{
    // What the job wrote or removed shows at once; the refresh that follows confirms it.
    Store::Receipt receipt;
    bool recorded = false;
    {
        const juce::ScopedLock held(session.lock);
        const auto found = session.store.installed.find(id);
        recorded = found != session.store.installed.end();
        if (recorded)
            receipt = found->second;
    }
    for (auto& p : snapshot.products)
        if (p.id == id)
        {
            p.installedVersion = recorded ? receipt.version : String();
            p.paths = recorded ? receipt.paths : StringArray();
            p.managed = recorded;
        }
}

void MainView::installFinished(const String& id, const Result& result, bool cancelled)
{
    auto& job = jobs[id];
    job.running = false;
    job.cancelling = false;
    rates.erase(id);
    // A cancelled install fails with the flow's own text, which the user must not see.
    job.error = result.wasOk() || cancelled ? String() : result.getErrorMessage();
    if (result.wasOk() || cancelled)
        jobs.erase(id);
    announceEnd(product(id), Job::Kind::install, result, cancelled);
    if (result.wasOk())
        showOutcome(id);
    refresh();
    rebuildRows();
    if (setup != nullptr)
        setup->installFinished(id, result, cancelled);
}

void MainView::cancel(const String& id)
{
    const auto found = jobs.find(id);
    if (found == jobs.end() || !found->second.cancel || !found->second.canCancel())
        return;
    found->second.cancel->cancel();
    // The flow ends within moments; until then the row says it is stopping.
    found->second.cancelling = true;
    showJob(id);
}

void MainView::uninstall(const String& id)
{
    const auto* p = product(id);
    if (p == nullptr)
        return;
    const Question question{"Uninstall " + p->name + "?",
                            "This removes " + p->name +
                                " from this computer. You can install it again at any time.",
                            "Uninstall",
                            "Keep",
                            {},
                            // Return and Escape keep the product: it goes only when chosen.
                            true};
    askThen(question,
            [id](MainView* view)
            {
                view->jobs[id] = Job::uninstalling();
                view->rebuildRows();
                view->background.run(
                    [view, shared = &view->session, id]
                    {
                        const auto result = flows::uninstall(*shared, id);
                        view->post([id, result](MainView& v) { v.uninstallFinished(id, result); });
                    });
            });
}

void MainView::repair(const String& id)
{
    const auto* p = product(id);
    if (p == nullptr)
        return;
    if (p->installedVersion.isEmpty() || p->installedVersion == p->latest.version)
    {
        install(id);
        return;
    }
    askThen({text::repairQuestion(p->name),
             text::repairMessage(p->latest.version, p->installedVersion),
             "Repair",
             "Cancel",
             {},
             true},
            [id](MainView* view) { view->install(id); });
}

void MainView::uninstallFinished(const String& id, const Result& result)
{
    if (result.wasOk())
    {
        jobs.erase(id);
        showOutcome(id);
    }
    else
        jobs[id] = Job::failed(result.getErrorMessage());
    announceEnd(product(id), Job::Kind::uninstall, result, false);
    refresh();
    rebuildRows();
}

void MainView::runOperation(const String& id, Job::Kind kind, std::function<Job(Session&)> work)
{
    if (const auto* job = jobOf(id); job != nullptr && job->running)
        return;
    jobs[id] = Job::of(kind);
    rebuildRows();
    background.run(
        [this, shared = &session, id, kind, work = std::move(work)]
        {
            auto ended = work(*shared);
            post(
                [id, kind, ended = std::move(ended)](MainView& view)
                {
                    // A job that ended well and leaves nothing to say is dropped.
                    if (ended.error.isEmpty() && ended.note.isEmpty())
                        view.jobs.erase(id);
                    else
                        view.jobs[id] = ended;
                    if (kind != Job::Kind::check)
                        announceEnd(view.product(id), kind,
                                    ended.error.isEmpty() ? Result::ok() : Result::fail(ended.error), false);
                    else
                        announcer::announce(ended.error.isEmpty() ? ended.note : ended.error,
                                            ended.error.isNotEmpty());
                    view.refresh();
                    view.rebuildRows();
                });
        });
}

void MainView::rollBack(const String& id)
{
    const auto found = kept.find(id);
    if (found == kept.end())
        return;
    runOperation(id, found->second.newer ? Job::Kind::rollForward : Job::Kind::rollBack,
                 [id](Session& shared)
                 {
                     const auto result = flows::rollBack(shared, id);
                     return result.wasOk() ? Job{} : Job::failed(result.getErrorMessage());
                 });
}

void MainView::checkInstallation(const String& id)
{
    runOperation(id, Job::Kind::check,
                 [id](Session& shared)
                 {
                     const auto check = flows::checkInstallation(shared, id);
                     return Job::checked(text::checkSentences(check), check.recorded && !check.intact());
                 });
}

void MainView::askThen(const Question& question, std::function<void(MainView*)> onConfirm)
{
    // The answer may come after the view has gone.
    prompter->ask(*this, question,
                  [view = this, flag = background.alive(), onConfirm = std::move(onConfirm)](Answer answer)
                  {
                      if (answer == Answer::confirm && flag->load())
                          onConfirm(view);
                  });
}

void MainView::removeKeptVersion(const String& id)
{
    const auto* p = product(id);
    const auto found = kept.find(id);
    if (p == nullptr || found == kept.end())
        return;
    const auto& info = found->second;
    const Question question{text::removeKeptQuestion(p->name, info.version),
                            text::removeKeptMessage(p->name, info.version, info.bytesOnDisk, info.newer),
                            "Remove",
                            "Keep",
                            {},
                            true};
    askThen(question,
            [id](MainView* view)
            {
                view->runOperation(id, Job::Kind::removeKept,
                                   [id](Session& shared)
                                   {
                                       const auto result = flows::removeKeptVersion(shared, id);
                                       return result.wasOk() ? Job{} : Job::failed(result.getErrorMessage());
                                   });
            });
}

void MainView::showNotes(const String& id)
{
    if (const auto* p = product(id))
        prompter->ask(
            *this,
            {text::whatsNewEntry(p->name, p->latest.version), p->latest.notes.trim(), "OK", {}, {}, false},
            [](Answer) {});
}

std::vector<MainView::MenuEntry> MainView::headerMenuEntries()
{
    return {{"Plug-in formats" + ellipsis, [this] { showFormats(); }},
            {"Show log", [this] { showLog(); }},
            {"About Lumaret", [this]
             {
                 prompter->ask(*this,
                               {"About Lumaret",
                                "Lumaret " + String(managerVersion()) +
                                    "\nInstalls, updates and removes your Lumaret plug-ins and apps.",
                                "OK",
                                {},
                                {},
                                false},
                               [](Answer) {});
             }}};
}

void MainView::showLog()
{
    // The file exists once something is written; a line says what was done.
    const auto file = log::currentFile();
    if (platform::revealInFileBrowser(file))
    {
        log::info("Show log: its folder was handed to the file browser");
        return;
    }
    log::info("Show log: no file browser could be started; its place was told instead");
    prompter->ask(*this, {"Show log", text::logPlace(file), "OK", {}, {}, false}, [](Answer) {});
}

void MainView::showHeaderMenu()
{
    // Behind the open formats panel the button may still hold the keyboard for a moment (the
    // window coming back to the front hands it back): the key belongs to the panel.
    if (formats != nullptr)
    {
        formats->box(formats::kinds()[0])->grabKeyboardFocus();
        return;
    }
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    for (auto& entry : headerMenuEntries())
        menu.addItem(entry.text, entry.action);
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&header.headerMore).withMinimumWidth(200));
}

void MainView::readFormats()
{
    const juce::ScopedLock hold(session.lock);
    chosenFormats = session.settings;
}

void MainView::showFormats()
{
    readFormats();
    formats = std::make_unique<FormatsPanel>(chosenFormats.chosenKinds(), look);
    formats->onChoose = [this](const String& kind, bool chosen) { chooseFormat(kind, chosen); };
    formats->onClose = [this] { closeFormats(); };
    formats->setBounds(getLocalBounds());
    addAndMakeVisible(*formats);
    formats->toFront(true);
    // The menu that chose this gives the focus back to its button as it goes: take it after that.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<FormatsPanel>(formats.get())]
        {
            if (safe != nullptr)
                safe->box(formats::kinds()[0])->grabKeyboardFocus();
        });
}

void MainView::closeFormats()
{
    // Called from the panel's own button: it goes once the click is over.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<MainView>(this)]
        {
            if (safe != nullptr && safe->formats != nullptr)
            {
                safe->formats.reset();
                safe->header.headerMore.grabKeyboardFocus();
            }
        });
}

void MainView::chooseFormat(const String& kind, bool chosen)
{
    background.run(
        [this, shared = &session, kind, chosen]
        {
            const auto result = flows::chooseKind(*shared, kind, chosen);
            const auto withKind = chosen ? StringArray() : flows::productsWithKind(*shared, kind);
            post([kind, chosen, result, withKind](MainView& view)
                 { view.formatChosen(kind, chosen, result, withKind); });
        });
}

StringArray MainView::productNames(const StringArray& ids) const
{
    StringArray names;
    for (auto& id : ids)
        names.add(product(id) != nullptr ? product(id)->name : id);
    return names;
}

void MainView::formatChosen(const String& kind, bool chosen, const Result& result,
                            const StringArray& withKind)
{
    readFormats();
    if (formats != nullptr)
        formats->setChosen(chosenFormats.chosenKinds());
    rebuildRows();
    if (result.failed())
    {
        prompter->ask(*this, {"Plug-in formats", result.getErrorMessage(), "OK", {}, {}, false},
                      [](Answer) {});
        return;
    }

    const auto name = formats::displayName(kind);
    if (!chosen && !withKind.isEmpty())
    {
        const Question question{text::formatQuestion(name, withKind.size(), false),
                                text::formatMessage(name, productNames(withKind), false),
                                "Remove",
                                "Keep",
                                {},
                                true};
        askThen(
            question,
            [kind, withKind](MainView* view)
            {
                for (auto& id : withKind)
                    if (const auto* job = view->jobOf(id); job == nullptr || !job->running)
                        view->jobs[id] = Job::uninstalling();
                view->rebuildRows();
                view->background.run(
                    [view, shared = &view->session, kind, withKind]
                    {
                        const auto removed = flows::removeKind(*shared, kind);
                        view->post(
                            [withKind, removed](MainView& v)
                            {
                                for (auto& id : withKind)
                                    v.jobs.erase(id);
                                if (removed.failed())
                                    v.prompter->ask(
                                        v,
                                        {"Plug-in formats", removed.getErrorMessage(), "OK", {}, {}, false},
                                        [](Answer) {});
                                v.refresh();
                                v.rebuildRows();
                            });
                    });
            });
        return;
    }

    const auto missing = chosen ? flows::productsMissingKind(snapshot, kind) : StringArray();
    if (missing.isEmpty())
        return;
    const Question question{text::formatQuestion(name, missing.size(), true),
                            text::formatMessage(name, productNames(missing), true),
                            "Add",
                            "Not now",
                            {},
                            false};
    askThen(question,
            [missing](MainView* view)
            {
                for (auto& id : missing)
                    view->install(id);
            });
}

void MainView::updateLumaret()
{
    if (selfUpdating || snapshot.updateVersion.isEmpty() || anyJobRunning())
        return;

    const auto reason = selfupdate::whyNot();
    if (reason.isNotEmpty())
    {
        log::warning("Self-update to " + snapshot.updateVersion + " refused: " + reason);
        updateProblem = reason;
        offerDownload("Update Lumaret", reason + " Or download the new version and replace this one.");
        return;
    }

    selfUpdating = true;
    selfUpdateProgress = 0.0;
    rebuildRows();
    background.run(
        [this, shared = &session, version = snapshot.updateVersion, sha256 = snapshot.updateSha256,
         size = snapshot.updateSize]
        {
            const auto result = selfupdate::update(
                shared->api, version, sha256, size,
                [this](double p)
                {
                    post(
                        [p](MainView& view)
                        {
                            view.selfUpdateProgress = p;
                            view.rebuildRows();
                        });
                },
                shared->stopAll);
            post([result](MainView& view) { view.selfUpdateFinished(result); });
        });
}

void MainView::selfUpdateFinished(const Result& result)
{
    selfUpdating = false;
    if (result.wasOk())
    {
        selfupdate::relaunchAfterExit();
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        return;
    }
    rebuildRows();
    updateProblem = selfupdate::isCancellation(result) ? String("cancelled") : result.getErrorMessage();
    offerDownload("Lumaret couldn't update itself", result.getErrorMessage(), true);
}

void MainView::offerDownload(const String& title, const String& message, bool offerRetry)
{
    const Question question{title, message, "Download", "Not now", offerRetry ? "Try again" : "", false};
    prompter->ask(*this, question,
                  [view = this, flag = background.alive(),
                   address = session.api.baseUrl + "/v1/app/" + platform::name()](Answer answer)
                  {
                      if (answer == Answer::confirm)
                          launch::openAddress(address);
                      else if (answer == Answer::other && flag->load())
                          view->updateLumaret();
                  });
}
} // namespace lumaret
