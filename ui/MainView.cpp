#include "ui/MainView.h"

#include "core/Platform.h"
#include "ui/Launch.h"
#include "ui/Palette.h"
#include "ui/ProductRow.h"
#include "ui/SetupView.h"

namespace lumaret
{
int MainView::ticks = 0;

namespace
{
constexpr int rowHeight = 118;
constexpr int headerHeight = 76;
constexpr int margin = 32;
constexpr int scrollBarThickness = 8;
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

    // A list longer than the window scrolls; the bar sits in the right margin so rows keep their width.
    list.setViewedComponent(&listContent, false);
    list.setScrollBarsShown(true, false);
    list.setScrollBarThickness(scrollBarThickness);
    list.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, palette::line);
    list.setSingleStepSizes(16, 16);
    addAndMakeVisible(list);

    setSize(680, 560);
    refresh();
    startTimerHz(30);
}

MainView::~MainView()
{
    alive->store(false);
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
    if (refreshing || previewMode)
        return;
    refreshing = true;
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
        row->setVisible(setup == nullptr);
        row->update();
    }

    const auto text = headerText();
    updateButton.setButtonText(text);
    updateButton.setVisible(text.isNotEmpty());
    updateButton.setEnabled(!selfUpdating && !anyJobRunning() && !refreshing);

    if (setup != nullptr)
        setup->update();
    resized();
    repaint();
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

    const int s = juce::jmin(aw, 240);
    updateButton.setBounds((x + margin + aw) - s - (240 - s) / 2, y + 26, 240, 28);

    const int hh = juce::jmin(h, headerHeight);
    const int rest = h - hh;
    if (setup != nullptr)
    {
        setup->setBounds(x + margin, y + hh + 8, aw, juce::jmax(rest - 8, 0));
        return;
    }

    // Rows keep their full height; what does not fit is reached by scrolling.
    list.setBounds(x + margin, y + hh, aw + juce::jmin(scrollBarThickness, margin), rest);
    listContent.setSize(aw, rows.size() * rowHeight);
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(0, i * rowHeight, aw, rowHeight);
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

void MainView::timerCallback()
{
    const bool moving = animates();
    phase += 1.0f / 45.0f;
    if (moving)
        for (auto* row : rows)
            row->repaint();
    if (!loaded)
        repaint();
    if (ticks++ >= 107999)
    {
        ticks = 0;
        refresh();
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

void MainView::previewSetup(int step, const String& message, bool isError, const String& stage,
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
    if (stage.isNotEmpty())
        jobs["tonalith"] = Job{stage, {}, fraction, true, nullptr};
    else if (step == 1 && isError)
        jobs["tonalith"] = Job{{}, message, -1.0, false, nullptr};

    setup = std::make_unique<SetupView>(*this);
    addAndMakeVisible(*setup);
    rebuildRows();
    setup->previewStep(step, "tonalith", message, isError);
    rebuildRows();
}

void MainView::previewJob(const String& id, const String& stage, double fraction, const String& error)
{
    jobs[id] = Job{stage, error, fraction, stage.isNotEmpty(), nullptr};
    rebuildRows();
}

void MainView::setPrompter(std::unique_ptr<Prompter> replacement)
{
    prompter = std::move(replacement);
}
} // namespace lumaret
