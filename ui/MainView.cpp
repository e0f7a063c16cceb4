#include "ui/MainView.h"

#include "core/Platform.h"
#include "ui/Launch.h"
#include "ui/Palette.h"
#include "ui/ProductRow.h"
#include "ui/Search.h"
#include "ui/SetupView.h"

namespace lumaret
{
namespace
{
constexpr int rowHeight = 118;
constexpr int headerHeight = 76;
constexpr int margin = 32;
constexpr int scrollBarThickness = 8;
constexpr int animationTimer = 1, hourlyTimer = 2;
constexpr size_t maxProductsWithoutSearch = 8;
const juce::String ellipsis = juce::String::charToString(0x2026);
} // namespace

MainView::MainView() : prompter(std::make_unique<AlertPrompter>())
{
    setLookAndFeel(&look);
    session = std::make_unique<Session>(platform::apiBaseUrl(),
                                        platform::dataDirectory().getChildFile("state.json"));

    updateButton.getProperties().set("kind", "link");
    updateButton.onClick = [this] { updateLumaret(); };
    addChildComponent(updateButton);
    updateAllButton.getProperties().set("kind", "link");
    updateAllButton.onClick = [this] { updateAll(); };
    addChildComponent(updateAllButton);

    search.setFont(look.body(14.5f));
    search.setTextToShowWhenEmpty("Find a product", palette::muted);
    search.setTitle("Find a product");
    search.setIndents(0, 6);
    search.onTextChange = [this] { resized(); };
    search.onEscapeKey = [this]
    {
        search.clear();
        resized();
    };
    addChildComponent(search);
    setWantsKeyboardFocus(true);

    // A list longer than the window scrolls; the bar sits in the right margin so rows keep their width.
    list.setViewedComponent(&listContent, false);
    list.setScrollBarsShown(true, false);
    list.setScrollBarThickness(scrollBarThickness);
    list.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, palette::line);
    list.setSingleStepSizes(16, 16);
    // Tab moves between buttons, not to the list; a row reached by Tab scrolls into view instead.
    list.setWantsKeyboardFocus(false);
    addAndMakeVisible(list);
    juce::Desktop::getInstance().addFocusChangeListener(this);

    setSize(680, 560);
    refresh();
    startTimer(hourlyTimer, 60 * 60 * 1000);
}

MainView::~MainView()
{
    alive->store(false);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    setup.reset();
    for (auto& [id, job] : jobs)
        if (job.cancel != nullptr)
            job.cancel->store(true);
    pool.removeAllJobs(true, 15000);
    setLookAndFeel(nullptr);
}

void MainView::post(std::function<void(MainView&)> call)
{
    juce::MessageManager::callAsync(
        [view = this, flag = alive, call = std::move(call)]
        {
            if (flag->load())
                call(*view);
        });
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
    pool.addJob(
        [this, shared = session.get()]
        {
            auto result = flows::refresh(*shared);
            post(
                [result = std::move(result)](MainView& view)
                {
                    if (view.previewMode)
                        return;
                    view.snapshot = result;
                    view.loaded = true;
                    view.refreshing = false;
                    ProductRow::view_online = view.snapshot.online;
                    view.rebuildRows();
                    if (std::exchange(view.refreshAgain, false))
                        view.refresh();
                });
        });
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

String MainView::headerText() const
{
    if (selfUpdating)
    {
        auto text = "Updating Lumaret" + ellipsis;
        if (selfUpdateProgress >= 0.0)
            text << " " << juce::roundToInt(selfUpdateProgress * 100.0) << "%";
        return text;
    }
    if (snapshot.updateVersion.isNotEmpty())
        return "Update Lumaret to " + snapshot.updateVersion;
    return {};
}

void MainView::rebuildRows()
{
    bool same = rows.size() == (int)snapshot.products.size();
    for (int i = 0; same && i < rows.size(); ++i)
        same = rows[i]->getComponentID() == snapshot.products[(size_t)i].id;

    if (!same)
    {
        while (!rows.isEmpty())
            rows.removeLast();
        for (auto& p : snapshot.products)
        {
            auto* row = rows.add(new ProductRow(*this, p.id));
            row->setComponentID(p.id);
            listContent.addAndMakeVisible(row);
        }
    }
    list.setVisible(setup == nullptr);
    for (auto* row : rows)
    {
        row->update();
    }

    const auto text = headerText();
    updateButton.setButtonText(text);
    updateButton.setVisible(text.isNotEmpty());
    updateButton.setEnabled(!selfUpdating && !anyJobRunning() && !refreshing);

    const auto updatable = productsToUpdate().size();
    updateAllButton.setButtonText("Update all (" + String(updatable) + ")");
    updateAllButton.setVisible(updatable >= 2 && setup == nullptr);
    updateAllButton.setEnabled(!selfUpdating && !anyJobRunning());
    search.setVisible(snapshot.products.size() > maxProductsWithoutSearch && setup == nullptr);

    if (setup != nullptr)
        setup->update();
    resized();
    repaint();
    keepAnimating();
}

void MainView::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth();
    const int h = juce::jmax(bounds.getHeight(), 0);
    const int hh = juce::jmin(h, headerHeight);

    g.fillAll(palette::background);
    g.setColour(palette::text);
    g.setFont(look.display(26.0f));
    g.drawText("LUMARET", x + margin, y + 22, juce::jmax(w - 2 * margin, 0), 32,
               juce::Justification::centredLeft, true);

    if (loaded)
    {
        if (setup == nullptr && !snapshot.online && snapshot.error.isNotEmpty())
        {
            g.setColour(palette::muted);
            g.setFont(look.body(13.5f));
            g.drawText("Offline. Showing what's installed on this computer.", x + margin, y + 22,
                       juce::jmax(w - 2 * margin, 0), 32, juce::Justification::centredRight, true);
        }
        return;
    }

    const float pulse = 0.35f + 0.65f * (0.5f + 0.5f * std::sin(6.0f * phase));
    g.setColour(palette::accent.withAlpha(pulse));
    g.fillEllipse((float)(x + margin), (float)(y + hh + 26), 7.0f, 7.0f);
    g.setColour(palette::muted);
    g.setFont(look.body(15.0f));
    g.drawText("Checking your products" + ellipsis, x + 50, y + hh, juce::jmax(w - 82, 0),
               juce::jmin(h - hh, 60), juce::Justification::centredLeft, true);
}

void MainView::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth();
    const int h = juce::jmax(bounds.getHeight(), 0);
    const int aw = juce::jmax(w - 2 * margin, 0);

    layoutHeader(x, y, aw);

    const int hh = juce::jmin(h, headerHeight);
    const int rest = h - hh;
    // The overlay hides every row; the search hides rows without changing the list itself.
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setVisible(setup == nullptr && matchesSearch(snapshot.products[(size_t)i]));
    if (setup != nullptr)
    {
        setup->setBounds(x + margin, y + hh + 8, aw, juce::jmax(rest - 8, 0));
        return;
    }

    // Rows keep their full height; what does not fit is reached by scrolling.
    list.setBounds(x + margin, y + hh, aw + juce::jmin(scrollBarThickness, margin), rest);
    int top = 0;
    for (auto* row : rows)
    {
        row->setBounds(0, top, aw, rowHeight);
        if (row->isVisible())
            top += rowHeight;
    }
    listContent.setSize(aw, top);
}

void MainView::layoutHeader(int x, int y, int aw)
{
    const int s = juce::jmin(aw, 240);
    updateButton.setBounds((x + margin + aw) - s - (240 - s) / 2, y + 26, 240, 28);

    // "Update all" sits just left of the text of the manager's own button; the search field
    // takes what is left between the wordmark and the buttons.
    const auto textWidth = [this](juce::Button& b)
    { return (int)std::ceil(look.body(14.0f).getStringWidthFloat(b.getButtonText())); };
    int right = x + margin + aw;
    if (updateAllButton.isVisible())
    {
        // Beside "Update all" the manager's button shrinks to its text, so the two never overlap.
        if (updateButton.isVisible())
        {
            const int ownWidth = juce::jmin(textWidth(updateButton) + 4, updateButton.getWidth());
            updateButton.setBounds(updateButton.getRight() - ownWidth, y + 26, ownWidth, 28);
            right = updateButton.getX() - 24;
        }
        const int allWidth = textWidth(updateAllButton) + 4;
        updateAllButton.setBounds(right - allWidth, y + 26, allWidth, 28);
        right = updateAllButton.getX() - 24;
    }
    else if (updateButton.isVisible())
        right = updateButton.getRight() - textWidth(updateButton) - 24;

    const int left = x + margin + (int)std::ceil(look.display(26.0f).getStringWidthFloat("LUMARET")) + 28;
    search.setBounds(left, y + 26, juce::jlimit(0, 220, right - left), 28);
}

bool MainView::matchesSearch(const ProductInfo& p) const
{
    if (!search.isVisible())
        return true;
    const auto typed = search::fold(search.getText().trim());
    return typed.isEmpty() || search::fold(p.name).contains(typed);
}

StringArray MainView::productsToUpdate() const
{
    StringArray ids;
    for (auto& p : snapshot.products)
        if (p.installedVersion.isNotEmpty() && p.latest.version.isNotEmpty() &&
            compareVersions(p.latest.version, p.installedVersion) == 1)
            ids.add(p.id);
    return ids;
}

void MainView::updateAll()
{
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

    const bool moving = animates();
    phase += 1.0f / 45.0f;
    if (moving)
        for (auto* row : rows)
            row->repaint();
    if (!loaded)
        repaint();
    else if (!moving)
        stopTimer(animationTimer);
}

void MainView::globalFocusChanged(juce::Component* focused)
{
    for (auto* row : rows)
        if (focused != nullptr && row->isParentOf(focused))
        {
            const auto area = row->getBounds();
            const int top = list.getViewPositionY();
            if (area.getY() < top)
                list.setViewPosition(0, area.getY());
            else if (area.getBottom() > top + list.getViewHeight())
                list.setViewPosition(0, area.getBottom() - list.getViewHeight());
            return;
        }
}

void MainView::repaintRow(const String& id)
{
    for (auto* row : rows)
        if (row->id == id)
            row->repaint();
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
        entries.push_back({platform::name() == "mac" ? "Show in Finder" : "Show in File Explorer",
                           [first] { platform::revealInFileBrowser(first); }});
    }
    if (p->installedVersion.isNotEmpty() && p->latest.version.isNotEmpty() &&
        compareVersions(p->latest.version, p->installedVersion) <= 0)
        entries.push_back({"Reinstall", [this, id] { install(id); }});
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
    setup = std::make_unique<SetupView>(*this);
    addAndMakeVisible(*setup);
    setup->productId = id;
    setup->goTo(SetupView::Step::install);
    rebuildRows();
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

void MainView::previewSetup(int step, const String& message, bool isError, std::optional<InstallStage> stage,
                            double fraction, bool installed)
{
    previewMode = true;

    ProductInfo sample;
    sample.id = "tonalith";
    sample.name = "Tonalith";
    sample.latest.version = "1.0.0";
    sample.latest.size = 29791962;
    lumaret::Component plugin, app;
    plugin.type = "vst3";
    plugin.source = "Tonalith.vst3";
    app.type = "app";
    app.source = "Tonalith.app";
    sample.latest.components = {plugin, app};
    sample.installedVersion = installed ? "1.0.0" : "";

    snapshot.products = {sample};
    snapshot.online = true;
    loaded = true;
    jobs.clear();
    if (stage)
        jobs["tonalith"] = Job::installing(*stage, fraction);
    else if (step == 1 && isError)
        jobs["tonalith"] = Job::failed(message);

    setup = std::make_unique<SetupView>(*this);
    addAndMakeVisible(*setup);
    rebuildRows();
    setup->previewStep(step, "tonalith", message, isError);
    rebuildRows();
}

void MainView::previewJob(const String& id, std::optional<InstallStage> stage, double fraction,
                          const String& error)
{
    Job job;
    if (stage)
        job = Job::installing(*stage);
    job.fraction = fraction;
    job.error = error;
    jobs[id] = job;
    rebuildRows();
}

void MainView::setPrompter(std::unique_ptr<Prompter> replacement)
{
    prompter = std::move(replacement);
}
} // namespace lumaret
