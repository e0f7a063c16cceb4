#include "ui/SetupView.h"

#include "core/Platform.h"
#include "ui/Launch.h"
#include "ui/Palette.h"

#include <cmath>

namespace lumaret
{
namespace
{
const juce::String ellipsis = juce::String::charToString(0x2026);

// An entrance eases in over this many seconds once its delay has passed.
constexpr double entranceSeconds = 0.42;
// A finished install shows its ticks this long before the ready step.
constexpr double readyAfterSeconds = 0.9;
// Closer than this to its place, the rail's bar is within a thousandth of a pixel of it: the
// renderer can't show the difference, so the bar stops there.
constexpr float railAtRest = 1.0e-5f;

double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

int railIndex(SetupView::Step step)
{
    return (int)step - 1;
}

String componentLabel(const String& type)
{
    if (type == "vst3")
        return "VST3 plugin";
    if (type == "au")
        return "Audio Unit";
    if (type == "clap")
        return "CLAP plugin";
    if (type == "aax")
        return "AAX plugin";
    return "Standalone app";
}

// A folder inside the home folder is written from "~"; the match is on whole folder names.
String homeRelative(const File& folder)
{
    const auto home = File::getSpecialLocation(File::userHomeDirectory).getFullPathName();
    const auto path = folder.getFullPathName();
    if (home.isEmpty() || home == File::getSeparatorString())
        return path;
    if (path == home || path.startsWith(home + File::getSeparatorString()))
        return "~" + path.substring(home.length());
    return path;
}
} // namespace

SetupView::SetupView(MainView& owner) : view(owner)
{
    primary.getProperties().set("kind", "primary");
    secondary.getProperties().set("kind", "quiet");
    openApp.getProperties().set("kind", "primary");
    reveal.setButtonText(platform::name() == "mac" ? "Show in Finder" : "Show in File Explorer");

    primary.onClick = [this] { onPrimary(); };
    secondary.onClick = [this] { onSecondary(); };
    // Both go through the paths of the product menu: no shell between the path and the desktop.
    openApp.onClick = [this]
    {
        const auto app = installedApp();
        if (app.exists())
            launch::openApplication(app);
    };
    reveal.onClick = [this]
    {
        const auto plugin = installedPlugin();
        if (plugin.exists())
            platform::revealInFileBrowser(plugin);
    };

    for (auto* button : {&primary, &secondary, &openApp, &reveal})
        addChildComponent(button);

    goTo(Step::install);
}

SetupView::~SetupView()
{
    stopTimer();
}

const ProductInfo* SetupView::product() const
{
    return productId.isEmpty() ? nullptr : view.product(productId);
}

const Job* SetupView::job() const
{
    const auto found = view.jobs.find(productId);
    return found == view.jobs.end() ? nullptr : &found->second;
}

float SetupView::appear(float delay) const
{
    const auto t = juce::jlimit(0.0, 1.0, (now() - stepStartedAt - delay) / entranceSeconds);
    return (float)(1.0 - std::pow(1.0 - t, 3.0));
}

void SetupView::goTo(Step next)
{
    step = next;
    stepStartedAt = now();
    finished = false;
    note.clear();
    noteIsError = false;
    openApp.setVisible(false);
    reveal.setVisible(false);
    // The buttons fade in with the step; without this they would show for a frame first.
    for (auto* button : {&primary, &secondary, &openApp, &reveal})
        button->setAlpha(appear(0.18f));
    update();
}

int SetupView::currentStage() const
{
    const auto* record = job();
    if (record != nullptr && record->running)
        return record->isAt(InstallStage::checking) ? 1 : record->isAt(InstallStage::installing) ? 2 : 0;
    if (finished)
        return 3;
    const auto* p = product();
    if (p == nullptr)
        return -1;
    const auto& latest = p->latest.version;
    if (p->installedVersion.isNotEmpty() &&
        (latest.isEmpty() || compareVersions(latest, p->installedVersion) <= 0) &&
        (record == nullptr || record->error.isEmpty()))
        return 3;
    return -1;
}

std::vector<SetupView::Line> SetupView::installLines() const
{
    std::vector<Line> lines;
    const auto* p = product();
    if (p == nullptr || p->latest.version.isEmpty())
        return lines;

    auto size = String((double)p->latest.size / 1000000.0, 1) + " MB";
    const auto* record = job();
    if (record != nullptr && record->isAt(InstallStage::downloading) && record->fraction >= 0.0)
        size = String(juce::roundToInt(record->fraction * 100.0)) + "%";
    lines.push_back({"Download", size, 0});
    lines.push_back(
        {"Verify", platform::name() == "mac" ? "Checksum and Apple signature" : "Checksum and signature", 1});
    for (int i = 0; i < p->latest.components.size(); ++i)
    {
        const auto& component = p->latest.components.getReference(i);
        // Folders as update() found them; a list changed since then is asked afresh.
        const auto folder = folders.size() == p->latest.components.size()
                                ? folders[i]
                                : homeRelative(platform::destinationFor(component).getParentDirectory());
        lines.push_back({componentLabel(component.type), folder, 2});
    }
    return lines;
}

int SetupView::lineCount() const
{
    const auto* p = product();
    return p == nullptr || p->latest.version.isEmpty() ? 0 : 2 + p->latest.components.size();
}

File SetupView::installedApp() const
{
    if (const auto* p = product())
        for (auto& component : p->latest.components)
            if (component.type == "app")
            {
                const auto destination = platform::destinationFor(component);
                if (destination.exists())
                    return destination;
            }
    return {};
}

File SetupView::installedPlugin() const
{
    if (const auto* p = product())
        for (auto& component : p->latest.components)
            if (component.type != "app")
            {
                const auto destination = platform::destinationFor(component);
                if (destination.exists())
                    return destination;
            }
    return {};
}

void SetupView::update()
{
    const auto* p = product();
    const auto* record = job();
    const bool running = record != nullptr && record->running;

    // Where each part goes can take a write test on disk: found here, at every change of the
    // records, rather than on every frame.
    folders.clearQuick();
    if (p != nullptr && p->latest.version.isNotEmpty())
        for (auto& component : p->latest.components)
            folders.add(homeRelative(platform::destinationFor(component).getParentDirectory()));

    primary.setVisible(true);
    secondary.setVisible(false);

    if (step == Step::install)
    {
        secondary.setButtonText(running ? "Cancel" : "Later");
        secondary.setVisible(running ? record->isAt(InstallStage::downloading) ||
                                           record->isAt(InstallStage::preparing)
                                     : !finished);

        if (p == nullptr)
            primary.setVisible(false);
        else
        {
            primary.setVisible(!running && !finished);
            const auto& latest = p->latest.version;
            if (latest.isEmpty())
                primary.setButtonText("Done");
            else if (currentStage() == 3)
                primary.setButtonText("Continue");
            else if (record != nullptr && record->error.isNotEmpty())
                primary.setButtonText("Try again");
            else if (p->installedVersion.isNotEmpty() && compareVersions(latest, p->installedVersion) > 0)
                primary.setButtonText("Update " + p->name);
            else
                primary.setButtonText("Install " + p->name);
        }

        if (record != nullptr && !running && record->error.isNotEmpty())
        {
            note = record->error;
            noteIsError = true;
        }
    }
    else
    {
        primary.setButtonText("Done");
        openApp.setButtonText("Open " + (p != nullptr ? p->name : String("app")));
        openApp.setVisible(installedApp().exists());
        reveal.setVisible(installedPlugin().exists());
    }

    layoutButtons();
    repaint();
    keepMoving();
}

void SetupView::layoutButtons()
{
    const int W = getWidth(), H = getHeight();
    auto widthOf = [this](juce::TextButton& button)
    {
        const auto font = view.look.getTextButtonFont(button, 40);
        return juce::jmax((int)font.getStringWidthFloat(button.getButtonText()), 66) + 44;
    };

    if (step == Step::install)
    {
        const int n = lineCount();
        const int pw = widthOf(primary);
        primary.getProperties().set("kind", "primary");
        primary.setBounds(W - pw, 218 + 40 * n, pw, 40);
        secondary.setBounds(0, 222 + 40 * n, 100, 32);
        return;
    }

    ownCard = {0, 156, W, 76};
    dawCard = openApp.isVisible() ? juce::Rectangle<int>(0, 232, W, 76) : ownCard;
    const int aw = widthOf(openApp), rw = widthOf(reveal);
    openApp.setBounds(W - aw, ownCard.getY() + ownCard.getHeight() / 2 - 20, aw, 40);
    reveal.setBounds(W - rw, dawCard.getY() + dawCard.getHeight() / 2 - 20, rw, 40);
    primary.getProperties().set("kind", "outline");
    primary.setBounds(W - 110, H - 60, 110, 40);
}

void SetupView::resized()
{
    layoutButtons();
}

void SetupView::onPrimary()
{
    if (step == Step::ready)
    {
        view.closeSetup();
        return;
    }
    const auto* p = product();
    if (p == nullptr)
        return;
    if (p->latest.version.isEmpty())
    {
        view.closeSetup();
        return;
    }
    if (currentStage() == 3)
    {
        goTo(Step::ready);
        return;
    }
    note.clear();
    noteIsError = false;
    view.jobs.erase(productId);
    view.install(productId);
    update();
}

void SetupView::onSecondary()
{
    const auto* record = job();
    if (step == Step::install && record != nullptr && record->running)
        view.cancel(productId);
    else
        view.closeSetup();
}

void SetupView::installFinished(const String& id, const Result& result, bool cancelled)
{
    if (id != productId || step != Step::install)
        return;
    if (result.wasOk())
    {
        finished = true;
        finishedAt = now();
        note.clear();
    }
    else
    {
        note = cancelled ? String() : result.getErrorMessage();
        noteIsError = note.isNotEmpty();
    }
    update();
}

void SetupView::previewStep(int stepNumber, const String& id, const String& message, bool isError)
{
    frozen = true;
    productId = id;
    const auto shown = stepNumber == 2 ? Step::ready : Step::install;
    goTo(shown);
    note = message;
    noteIsError = isError;
    finished = false;
    finishedAt = now() + 3600.0;
    stepStartedAt = now() - 5.0;
    railPosition = (float)railIndex(shown);
    update();
    stopTimer();
    timerCallback();
    stopTimer();
}

bool SetupView::waitingForReady() const
{
    return step == Step::install && finished;
}

bool SetupView::animating() const
{
    if (railPosition != (float)railIndex(step))
        return true;

    const int n = step == Step::install ? lineCount() : 0;
    const double lastDelay = step == Step::install ? 0.18 + 0.07 * juce::jmax(n - 1, 0) : 0.24;
    if (now() - stepStartedAt < lastDelay + entranceSeconds)
        return true;

    // A pulse ring on the line in progress, and with it the download bar: lines 0 and 1 are the
    // download and the verify, every further one a component.
    const int stage = currentStage();
    return (stage == 0 || stage == 1) ? n > stage : stage == 2 && n > 2;
}

void SetupView::keepMoving()
{
    if (!frozen && !isTimerRunning())
        startTimerHz(60);
}

void SetupView::timerCallback()
{
    if (waitingForReady() && now() - finishedAt > readyAfterSeconds)
        goTo(Step::ready);

    const auto target = (float)railIndex(step);
    railPosition += (target - railPosition) * 0.16f;
    if (std::abs(target - railPosition) < railAtRest)
        railPosition = target;

    const auto alpha = appear(0.18f);
    for (auto* button : {&primary, &secondary, &openApp, &reveal})
        button->setAlpha(alpha);

    // A still overlay costs nothing: repaint while something moves, and once more to draw it at
    // rest; the timer goes on only for a finished install that waits for the ready step.
    const bool moving = animating();
    if (moving || moved)
        repaint();
    moved = moving;
    if (!moving && !waitingForReady())
        stopTimer();
}

void SetupView::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    paintRail(g, bounds);
    if (step == Step::install)
        paintInstallStep(g, bounds);
    else
        paintReadyStep(g, bounds);
}

void SetupView::paintRail(juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const auto x = (float)bounds.getX(), y = (float)bounds.getY(), w = (float)bounds.getWidth();
    const auto rh = juce::jmin((float)bounds.getHeight(), 36.0f);
    const auto c = juce::jmax(juce::jmin(w / 3.0f, 150.0f), 0.0f);
    const auto nw = juce::jmin(c, 20.0f);
    const auto lw = juce::jmax(c - nw - 4.0f, 0.0f);
    const int current = railIndex(step);
    const char* labels[] = {"Install", "Play"};

    for (int k = 0; k < 2; ++k)
    {
        const auto left = x + (float)k * c;
        g.setColour(k == current  ? palette::accent
                    : k > current ? palette::line.brighter(0.3f)
                                  : palette::text);
        g.setFont(view.look.display(22.0f));
        g.drawText(String(k + 1), juce::Rectangle<float>(left, y, nw, rh), juce::Justification::centredLeft,
                   false);
        g.setColour(k > current ? palette::muted : palette::text);
        g.setFont(view.look.body(14.5f));
        g.drawText(labels[k], juce::Rectangle<float>(left + nw + 4.0f, y, lw, rh),
                   juce::Justification::centredLeft, false);
    }

    g.setColour(palette::line);
    g.fillRect(juce::Rectangle<float>(x, y + rh + 2.0f, w, 1.0f));
    g.setColour(palette::accent);
    g.fillRect(juce::Rectangle<float>(x, y + rh + 1.5f, (railPosition + 0.55f) * c, 2.0f));
}

void SetupView::paintInstallStep(juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const int x = bounds.getX(), w = bounds.getWidth();
    const auto* p = product();
    const auto* record = job();

    {
        // The title rises into its band.
        juce::Graphics::ScopedSaveState band(g);
        g.reduceClipRegion(x, 66, w, 70);
        const int s = juce::roundToInt(70.0f * (1.0f - appear(0.0f)));
        g.setColour(palette::text);
        g.setFont(view.look.display(64.0f));
        g.drawText(p != nullptr ? p->name.toUpperCase() : String(), x, 66 + s, w, 70,
                   juce::Justification::bottomLeft, true);
    }

    String status;
    if (p == nullptr)
        status = "Loading" + ellipsis;
    else
    {
        const auto& latest = p->latest.version;
        const auto& installed = p->installedVersion;
        if (latest.isNotEmpty() && installed.isNotEmpty() && compareVersions(latest, installed) == 1)
            status = "Version " + installed + " is installed. Version " + latest + " is ready.";
        else if (latest.isNotEmpty())
            status = "Version " + latest + ".";
        else if (view.snapshot.online)
            status = p->name + " isn't available for this computer yet.";
        else
            status = "Connect to the internet to install.";
    }
    g.setColour(palette::text.withMultipliedAlpha(appear(0.1f)));
    g.setFont(view.look.body(15.5f));
    g.drawText(status, x, 140, w, 24, juce::Justification::centredLeft, true);

    const auto lines = installLines();
    const int stage = currentStage();
    const int ic = juce::jmin(w, 28);
    const int lw = juce::jmin(w - ic, 180);
    const float ix = (float)x + (float)(ic - 12) / 2.0f;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const float e = appear(0.18f + 0.07f * (float)i);
        const int top = 192 + 40 * (int)i + juce::roundToInt(10.0f * (1.0f - e));
        const auto t = (float)top;

        if (line.stage < stage)
        {
            juce::Path tick;
            tick.startNewSubPath(ix + 0.5f, t + 20.55f);
            tick.lineTo(ix + 4.68f, t + 24.4f);
            tick.lineTo(ix + 11.5f, t + 15.82f);
            g.setColour(palette::accent.withMultipliedAlpha(e));
            g.strokePath(tick, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));
        }
        else if (line.stage == stage)
        {
            const auto phase = now() * 1.4;
            const auto pulse = (float)(phase - std::floor(phase));
            g.setColour(palette::accent.withAlpha(e * (1.0f - pulse) * 0.6f));
            g.drawEllipse(ix - 6.0f * pulse, t + 14.0f - 6.0f * pulse, 12.0f + 12.0f * pulse,
                          12.0f + 12.0f * pulse, 1.2f);
            g.setColour(palette::accent.withMultipliedAlpha(e));
            g.fillEllipse(ix + 2.0f, t + 16.0f, 8.0f, 8.0f);
        }
        else
        {
            g.setColour(palette::line.brighter(0.2f).withMultipliedAlpha(e));
            g.drawEllipse(ix + 2.0f, t + 16.0f, 8.0f, 8.0f, 1.2f);
        }

        g.setColour((line.stage > stage ? palette::muted : palette::text).withMultipliedAlpha(e));
        g.setFont(view.look.body(15.5f));
        g.drawText(line.label, x + ic, top, lw, 40, juce::Justification::centredLeft, true);
        g.setColour(palette::muted.withMultipliedAlpha(e));
        g.setFont(view.look.body(13.5f));
        g.drawText(line.detail, x + ic + lw, top, w - ic - lw, 40, juce::Justification::centredRight, true);
        g.setColour(palette::line.withMultipliedAlpha(e));
        g.fillRect(x + 28, top + 39, w - 28, 1);

        if (line.stage == 0 && stage == 0 && record != nullptr && record->running && record->fraction >= 0.0)
        {
            g.setColour(palette::accent);
            g.fillRect(juce::Rectangle<float>((float)(x + 28), t + 38.5f,
                                              juce::jmax((float)(w - 28) * (float)record->fraction, 0.0f),
                                              2.0f));
        }
    }

    if (note.isNotEmpty())
    {
        const int n = (int)lines.size();
        g.setColour(noteIsError ? palette::error : palette::muted);
        g.setFont(view.look.body(14.0f));
        g.drawFittedText(note, x, 204 + 40 * n, primary.getX() - 16, 40, juce::Justification::topLeft, 2);
    }
}

void SetupView::paintReadyStep(juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const int x = bounds.getX(), w = bounds.getWidth();
    const auto* p = product();
    const auto name = p != nullptr ? p->name : String();
    const float e0 = appear(0.0f);
    const int s = juce::roundToInt(12.0f * (1.0f - e0));

    g.setColour(palette::text.withMultipliedAlpha(e0));
    g.setFont(view.look.body(26.0f));
    g.drawText(name + " is ready.", x, 76 + s, w, 36, juce::Justification::centredLeft, true);
    g.setColour(palette::muted.withMultipliedAlpha(appear(0.08f)));
    g.setFont(view.look.body(15.0f));
    g.drawText("Two ways to use it.", x, 114 + s, w, 22, juce::Justification::centredLeft, true);

    if (openApp.isVisible())
        paintCard(g, ownCard, 0.16f, "On its own", "Open the app, drag in a track and pick a venue.");
    if (reveal.isVisible())
        paintCard(g, dawCard, openApp.isVisible() ? 0.24f : 0.16f, "In your DAW",
                  "Rescan your plugins, then put " + name + " on your master bus.");
}

void SetupView::paintCard(juce::Graphics& g, juce::Rectangle<int> card, float delay, const String& title,
                          const String& text)
{
    const float e = appear(delay);
    const int cx = card.getX(), cw = card.getWidth(), ch = card.getHeight();
    const int top = card.getY() + juce::roundToInt(10.0f * (1.0f - e));
    const int tw = juce::jmax(cw - 200, 0);
    const int half = ch / 2;

    g.setColour(palette::text.withMultipliedAlpha(e));
    g.setFont(view.look.body(17.0f));
    g.drawText(title, cx, top + 8, tw, juce::jmax(half - 8, 0), juce::Justification::bottomLeft, true);
    g.setColour(palette::muted.withMultipliedAlpha(e));
    g.setFont(view.look.body(14.5f));
    g.drawFittedText(text, cx, top + half + 4, tw, juce::jmax(ch - half - 4, 0), juce::Justification::topLeft,
                     2);
    g.setColour(palette::line.withMultipliedAlpha(e));
    g.fillRect(cx, top + ch - 1, cw, 1);
}
} // namespace lumaret
