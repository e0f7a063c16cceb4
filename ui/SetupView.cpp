/*
 * Runs the guided setup's overlay: an install step that leads to a ready step with cards for what
 * is found on disk. show() copies in the product and its job, installFinished() reports the end,
 * and both pass through update(), which settles the buttons, their layout, the read-outs and the
 * focus, in that order. A 60 Hz timer moves the animated parts and switches to the ready step; it
 * stops itself once all is still, so a change has to go through update() to wake it. paint()
 * gathers the state into a SetupPicture, and clicks leave through onInstall, onCancel and onClose.
 */
#include "ui/SetupView.h"

#include "core/Platform.h"
#include "ui/Launch.h"
#include "ui/ProductText.h"
#include "ui/SetupLayout.h"
#include "ui/SetupPainter.h"

#include <cmath>
#include "ui/WindowText.h"

namespace lumaret
{
namespace
{
// An entrance eases in over this many seconds once its delay has passed.
constexpr double entranceSeconds = 0.42;
// A finished install shows its ticks this long before the ready step.
constexpr double readyAfterSeconds = 0.9;
// Closer than this to its place, the rail's bar is within a thousandth of a pixel of it: the
// renderer can't show the difference, so the bar stops there.
constexpr float railAtRest = 1.0e-5f;

// Seconds on a running counter, not the time of day: useful for differences and for the pulse's
// phase.
double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

int railIndex(SetupView::Step step)
{
    // The painter takes 0 for the install step and 1 for the ready step, so Step has to count them
    // as 1 and 2.
    return (int)step - 1;
}

// A folder inside the home folder is written from "~"; the match is on whole folder names.
String homeRelative(const File& folder)
{
    const auto home = File::getSpecialLocation(File::userHomeDirectory).getFullPathName();
    const auto path = folder.getFullPathName();
    // With an empty home, the prefix test below would match any path that starts with a separator
    // and put "~" before it.
    if (home.isEmpty() || home == File::getSeparatorString())
        return path;
    // With a home of /home/me, /home/me/Plugins becomes ~/Plugins, while /home/me2 stays as it is
    // because the separator is part of the match.
    if (path == home || path.startsWith(home + File::getSeparatorString()))
        return "~" + path.substring(home.length());
    return path;
}
} // namespace

SetupView::SetupView(const String& id, LumaretLook& lookToUse) : productId(id), look(lookToUse)
{
    setButtonKind(primary, ButtonKind::primary);
    setButtonKind(secondary, ButtonKind::quiet);
    setButtonKind(openApp, ButtonKind::primary);
    reveal.setButtonText(text::revealText());

    primary.onClick = [this] { onPrimary(); };
    secondary.onClick = [this] { onSecondary(); };
    // Both go through the paths of the product menu: no shell between the path and the desktop.
    openApp.onClick = [this]
    {
        // Looked up at the click, not when the button was shown, so an app removed in the meantime
        // is simply not opened.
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

    // Added hidden: update(), updateReadOuts() and goTo() decide what shows.
    for (auto* button : {&primary, &secondary, &openApp, &reveal})
        addChildComponent(button);
    for (auto* readOut : {&rail, &heading, &noteReadOut, &ownCardReadOut, &dawCardReadOut})
        addChildComponent(readOut);
    // A screen reader reads the overlay as one group: its painted parts and its buttons.
    setFocusContainerType(FocusContainerType::focusContainer);

    // Comes last, because it runs update(), which lays out and fills the buttons and read-outs set
    // up above.
    goTo(Step::install);
}

SetupView::~SetupView()
{
    // Ends the callbacks before the members that timerCallback() reads are destroyed.
    stopTimer();
}

// Keeps copies, so the pointers need to hold only for this call; a null clears what was shown
// before.
void SetupView::show(const ProductInfo* p, const Job* record, Reach reached)
{
    shownProduct = p != nullptr ? std::optional<ProductInfo>(*p) : std::nullopt;
    shownJob = record != nullptr ? std::optional<Job>(*record) : std::nullopt;
    reach = reached;
    update();
}

// Cubic ease-out over entranceSeconds, counted from the step's start: 0 until the delay has
// passed, 1 from its end on. With a delay of 0.18, at 0.39 seconds t is 0.21 / 0.42 = 0.5 and the
// result 1 - 0.125 = 0.875.
float SetupView::appear(float delay) const
{
    const auto t = juce::jlimit(0.0, 1.0, (now() - stepStartedAt - delay) / entranceSeconds);
    return (float)(1.0 - std::pow(1.0 - t, 3.0));
}

// Starts a step afresh, with its entrance, note and finished flag reset. railPosition is left
// alone, so the rail's bar glides from where it is. stepStartedAt has to be set before appear() is
// asked for the buttons' alpha.
void SetupView::goTo(Step next)
{
    step = next;
    stepStartedAt = now();
    finished = false;
    note.clear();
    noteIsError = false;
    // The install branch of update() doesn't touch these two, so they must be hidden here.
    openApp.setVisible(false);
    reveal.setVisible(false);
    // The buttons fade in with the step; without this they would show for a frame first.
    for (auto* button : {&primary, &secondary, &openApp, &reveal})
        button->setAlpha(appear(0.18f));
    update();
}

// Gives 0 for the download, 1 for the verify, 2 for the components, 3 when all is done and -1 when
// nothing is under way. A running job is asked first, so an install over an existing one shows its
// progress instead of 3.
int SetupView::currentStage() const
{
    const auto* record = job();
    if (record != nullptr && record->running())
        return record->isAt(InstallStage::checking) ? 1 : record->isAt(InstallStage::installing) ? 2 : 0;
    // Holds right after an install, even if the product shown doesn't list the installed version
    // yet.
    if (finished)
        return 3;
    const auto* p = product();
    if (p == nullptr)
        return -1;
    // A job that ended in an error keeps the stage at -1, so the button can offer another try
    // rather than "Continue".
    if (p->installedVersion.isNotEmpty() && !p->hasUpdate() && (record == nullptr || record->error.isEmpty()))
        return 3;
    return -1;
}

std::vector<SetupView::Line> SetupView::installLines() const
{
    std::vector<Line> lines;
    const auto* p = product();
    if (p == nullptr || p->latest.version.isEmpty())
        return lines;

    auto size = text::packageSize(p->latest.size);
    const auto* record = job();
    // The package's size gives way to the progress only while the download runs and its fraction
    // is known.
    if (record != nullptr && record->isAt(InstallStage::downloading) && record->fraction >= 0.0)
        size = text::downloadDetail(*record);
    lines.push_back({text::downloadLine(), size, 0});
    lines.push_back({text::verifyLine(), text::verifyDetail(), 1});
    for (int i = 0; i < p->latest.components.size(); ++i)
    {
        const auto& component = p->latest.components.getReference(i);
        // Folders as update() found them; a list changed since then is asked afresh.
        const auto folder = folders.size() == p->latest.components.size()
                                ? folders[i]
                                : homeRelative(platform::destinationFor(component).getParentDirectory());
        lines.push_back({text::componentLabel(component.type), folder, 2});
    }
    return lines;
}

// Trimmed, so notes of nothing but white space count as none and take no band in the layout.
String SetupView::notes() const
{
    const auto* p = product();
    return p == nullptr || p->latest.version.isEmpty() ? String() : p->latest.notes.trim();
}

// Must equal installLines().size(), since the layout uses one and the painter the other: download
// and verify, then one per component, so three components make 5.
int SetupView::lineCount() const
{
    const auto* p = product();
    return p == nullptr || p->latest.version.isEmpty() ? 0 : 2 + p->latest.components.size();
}

// The first "app" component found at its destination, or an empty File. It looks on disk at each
// call.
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

// Brings everything on show in line with the current state; called after each change to it. Texts
// and visibility come first, because layoutButtons() measures the texts and places the plug-ins'
// card by whether openApp shows; updateReadOuts() then uses the resulting positions.
void SetupView::update()
{
    const auto* p = product();
    const auto* record = job();
    const bool running = record != nullptr && record->running();
    // Whether the keyboard focus was on the overlay's buttons, to move with the job below.
    const bool hadFocus = primary.hasKeyboardFocus(false) || secondary.hasKeyboardFocus(false);
    // This is still the previous update's answer, so it must be read before secondaryCancels is
    // set below. The focus is likewise taken before any button is hidden, as hiding a focused one
    // would lose it.
    const bool wasRunning = secondaryCancels;

    // Where each part goes can take a write test on disk: asked when the release's parts change,
    // not at every progress report.
    juce::Array<lumaret::Component> parts;
    StringArray partNames;
    if (p != nullptr && p->latest.version.isNotEmpty())
        for (auto& component : p->latest.components)
        {
            parts.add(component);
            partNames.add(component.type + "/" + component.source);
        }
    // The type and source of each component form the key. Without a product or version the list is
    // empty, which also clears the folders.
    if (partNames != foldersFor)
    {
        foldersFor = partNames;
        folders.clearQuick();
        for (auto& component : parts)
            folders.add(homeRelative(platform::destinationFor(component).getParentDirectory()));
    }

    primary.setVisible(true);
    secondary.setVisible(false);

    if (step == Step::install)
    {
        // An install can be stopped at every stage; an uninstall can't.
        const bool cancels = running && record->kind == Job::Kind::install;
        // Only the change to "Cancel" sets the time; progress reports that follow would otherwise
        // keep extending the guard in onSecondary().
        if (cancels && !secondaryCancels)
            cancelOfferedAt = clock();
        secondaryCancels = cancels;
        secondary.setButtonText(
            text::buttonText(secondaryCancels ? text::Button::cancel : text::Button::later));
        // During an uninstall the button is hidden. With no job running it offers "later", until a
        // finished install waits for the ready step.
        secondary.setVisible(running ? secondaryCancels : !finished);

        if (p == nullptr)
            primary.setVisible(false);
        else
        {
            // After a finished install there is nothing to press: the timer moves on to the ready
            // step by itself.
            primary.setVisible(!running && !finished);
            // The cases stand in the order in which onPrimary() tests them, so that the label
            // tells what the click does: close, go on to the ready step, or install.
            if (p->latest.version.isEmpty())
                primary.setButtonText(text::buttonText(text::Button::done));
            else if (currentStage() == 3)
                primary.setButtonText(text::buttonText(text::Button::continueOn));
            else if (record != nullptr && record->error.isNotEmpty())
                primary.setButtonText(text::buttonText(text::Button::tryAgain));
            else
                primary.setButtonText(text::installProduct(p->name, p->hasUpdate()));
        }

        // The shown job's error replaces any note set earlier, as this runs after it was set.
        if (record != nullptr && !running && record->error.isNotEmpty())
        {
            note = record->error;
            noteIsError = true;
        }
    }
    else
    {
        primary.setButtonText(text::buttonText(text::Button::done));
        openApp.setButtonText(text::openApp(p != nullptr ? p->name : String()));
        // Both name only what is there.
        openApp.setVisible(installedApp() != File());
        reveal.setVisible(installedPlugin() != File());
    }

    layoutButtons();
    updateReadOuts();
    repaint();
    keepMoving();

    // The focus follows the job: to Cancel when it starts, back to the main button when it ends.
    if (hadFocus && secondaryCancels != wasRunning)
    {
        // A finished or removed main button can't take the focus, so it then goes to the secondary
        // one, if that is visible.
        auto& next = secondaryCancels || !primary.isVisible() ? secondary : primary;
        if (next.isVisible())
            next.grabKeyboardFocus();
    }
}

// Gives screen readers the words and places that paint() only draws. It reads the buttons'
// positions, their visibility and the cards, so layoutButtons() has to run before it.
void SetupView::updateReadOuts()
{
    const auto* p = product();
    const auto name = p != nullptr ? p->name : String();
    setTitle(text::setupTitle(name));
    const auto bounds = getLocalBounds();
    const int index = railIndex(step);
    rail.set(text::railReadOut(index));
    rail.setBounds(setuplayout::rail(bounds));
    rail.setVisible(true);

    const bool installing = step == Step::install;
    const auto lines = installing ? installLines() : std::vector<Line>{};
    const int stage = currentStage();
    // Only the difference in number is removed or added; the other read-outs stay and just get new
    // texts as the job advances. The ready step has no lines, which removes them all.
    while (lineReadOuts.size() > (int)lines.size())
        lineReadOuts.removeLast();
    while (lineReadOuts.size() < (int)lines.size())
        addAndMakeVisible(lineReadOuts.add(new ReadOut(juce::AccessibilityRole::listItem)));
    const auto areas = setuplayout::install(bounds, (int)lines.size(), notes().isNotEmpty());
    for (int i = 0; i < lineReadOuts.size(); ++i)
    {
        const auto& line = lines[(size_t)i];
        lineReadOuts[i]->set(line.label, line.detail, text::lineState(line.stage, stage));
        lineReadOuts[i]->setBounds(setuplayout::line(areas, i));
    }

    if (installing)
    {
        heading.set(name, (text::setupStatus(p, reach) + " " + notes()).trim());
        heading.setBounds(areas.title.getUnion(areas.status));
        noteReadOut.set(note);
        // Ends 16 short of the primary button, as the painted note does, but stays at least 1
        // wide.
        noteReadOut.setBounds(areas.note.withRight(juce::jmax(primary.getX() - 16, areas.note.getX() + 1)));
    }
    else
    {
        const auto ready = setuplayout::ready(bounds);
        heading.set(text::readyTitle(name), text::readyHeading(openApp.isVisible(), reveal.isVisible()));
        heading.setBounds(ready.heading.getUnion(ready.subheading));
        noteReadOut.set({});
    }
    heading.setVisible(name.isNotEmpty());
    noteReadOut.setVisible(noteReadOut.getTitle().isNotEmpty());

    ownCardReadOut.set(text::cardTitle(true), text::cardText(true, name));
    dawCardReadOut.set(text::cardTitle(false), text::cardText(false, name));
    ownCardReadOut.setVisible(!installing && openApp.isVisible());
    dawCardReadOut.setVisible(!installing && reveal.isVisible());
    // The card sits behind its button: the reader reaches the card's words, then the button.
    ownCardReadOut.setBounds(ownCard.withTrimmedRight(juce::jmin(ownCard.getWidth() - 1, 200)));
    // The 200 matches the room paintCard() leaves for the button. A card narrower than that keeps
    // a width of 1: 150 is trimmed by 149.
    dawCardReadOut.setBounds(dawCard.withTrimmedRight(juce::jmin(dawCard.getWidth() - 1, 200)));
}

std::unique_ptr<juce::AccessibilityHandler> SetupView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

// In reading order from top to bottom, with the hidden ones included.
std::vector<const ReadOut*> SetupView::readOuts() const
{
    std::vector<const ReadOut*> all{&rail, &heading};
    for (auto* line : lineReadOuts)
        all.push_back(line);
    for (auto* readOut : {&noteReadOut, &ownCardReadOut, &dawCardReadOut})
        all.push_back(readOut);
    return all;
}

void SetupView::layoutButtons()
{
    auto widthOf = [this](PressButton& button)
    {
        const auto font = look.getTextButtonFont(button, 40);
        // Text narrower than 66 counts as 66, so no button is narrower than 110, the width of the
        // ready step's "Done" band.
        return juce::jmax((int)font.getStringWidthFloat(button.getButtonText()), 66) + 44;
    };

    if (step == Step::install)
    {
        auto actions = setuplayout::install(getLocalBounds(), lineCount(), notes().isNotEmpty()).actions;
        setButtonKind(primary, ButtonKind::primary);
        primary.setBounds(actions.removeFromRight(widthOf(primary)));
        // 32 high and 4 down, which centres it on the 40 high primary button.
        secondary.setBounds(actions.withX(0).withTrimmedTop(4).withSize(100, 32));
        return;
    }

    const auto areas = setuplayout::ready(getLocalBounds());
    ownCard = areas.firstCard;
    // With no app to open, the plug-ins' card moves up into the first place. Both rectangles are
    // then the same, but only the plug-ins' card can show.
    dawCard = openApp.isVisible() ? areas.secondCard : ownCard;
    // Each card's button sits at its right end, centred on it.
    const auto buttonBeside = [&](juce::Rectangle<int> card, PressButton& button)
    { return card.removeFromRight(widthOf(button)).withSizeKeepingCentre(widthOf(button), 40); };
    openApp.setBounds(buttonBeside(ownCard, openApp));
    reveal.setBounds(buttonBeside(dawCard, reveal));
    // The primary button becomes "Done" here and steps back behind openApp; the install branch
    // gives it its primary look again.
    setButtonKind(primary, ButtonKind::outline);
    primary.setBounds(areas.done);
}

void SetupView::resized()
{
    layoutButtons();
    updateReadOuts();
}

void SetupView::onPrimary()
{
    const auto close = [this]
    {
        if (onClose)
            onClose();
    };
    if (step == Step::ready)
        return close();
    const auto* p = product();
    if (p == nullptr)
        return;
    if (p->latest.version.isEmpty())
        return close();
    if (currentStage() == 3)
    {
        goTo(Step::ready);
        return;
    }
    // Takes the last failure's message away before the new attempt starts.
    note.clear();
    noteIsError = false;
    if (onInstall)
        onInstall();
    update();
}

// Cancels while a job runs on the install step, and closes the overlay otherwise.
void SetupView::onSecondary()
{
    const auto* record = job();
    if (step == Step::install && record != nullptr && record->running())
    {
        // The second click of a double click on the main button may land here as it appears; any
        // other press, however early, is meant.
        if (secondary.takeDoubleClick() && clock() - cancelOfferedAt < cancelGuardMs)
            return;
        if (onCancel)
            onCancel();
    }
    else if (onClose)
        onClose();
}

// Ignores other products and anything that arrives once the ready step is up. A success only marks
// the time here: the timer goes on to the ready step after readyAfterSeconds, and the closing
// update() restarts it if it was at rest.
void SetupView::installFinished(const String& id, const Outcome& outcome)
{
    if (id != productId || step != Step::install)
        return;
    if (outcome.done())
    {
        finished = true;
        finishedAt = now();
        note.clear();
    }
    else
    {
        note = text::fromBelow(outcome.error);
        noteIsError = note.isNotEmpty();
    }
    update();
}

// Shows a step at rest, with a given note. frozen is set first, because goTo() runs update(),
// which would otherwise start the timer; the note is set after goTo(), which clears it. A step
// start 5 seconds back puts the entrances at their end, and the single timerCallback() applies
// that to the buttons' alpha. The view stays frozen afterwards.
void SetupView::previewStep(int stepNumber, const String& message, bool isError)
{
    frozen = true;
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
    // An exact comparison works because timerCallback() sets the bar onto its target once it is
    // close.
    if (railPosition != (float)railIndex(step))
        return true;

    const int n = step == Step::install ? lineCount() : 0;
    // The last entrance to start: with 5 lines it begins at 0.46 seconds and ends at 0.88. The
    // ready step's 0.24 is the delay of its second card.
    const double lastDelay = step == Step::install ? 0.18 + 0.07 * juce::jmax(n - 1, 0) : 0.24;
    if (now() - stepStartedAt < lastDelay + entranceSeconds)
        return true;

    // A pulse ring on the line in progress, and with it the download bar: lines 0 and 1 are the
    // download and the verify, every further one a component.
    const int stage = currentStage();
    // A stage counts only if its line exists, so a running job without a listed release doesn't
    // keep the timer going.
    return (stage == 0 || stage == 1) ? n > stage : stage == 2 && n > 2;
}

void SetupView::keepMoving()
{
    if (!frozen && !isTimerRunning())
        startTimerHz(60);
}

void SetupView::timerCallback()
{
    // Done first, so that the bar and the alphas below already follow the new step.
    if (waitingForReady() && now() - finishedAt > readyAfterSeconds)
        goTo(Step::ready);

    const auto target = (float)railIndex(step);
    // Covers 16% of the remaining way per tick: from 0 towards 1 it goes to 0.16, then 0.2944.
    // That alone would only creep up on the target, so the next lines end it, after about 66
    // ticks.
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

// Only reads the state; the cards and button positions are those of the last layoutButtons().
void SetupView::paint(juce::Graphics& g)
{
    SetupPicture picture;
    picture.railIndex = railIndex(step);
    picture.railPosition = railPosition;
    picture.appear = [this](float delay) { return appear(delay); };
    picture.now = now();

    const auto* p = product();
    picture.name = p != nullptr ? p->name : String();
    if (step == Step::install)
    {
        const auto* record = job();
        picture.status = text::setupStatus(p, reach);
        picture.notes = notes();
        // Built anew for each frame, up to 60 times a second, which is why update() keeps the
        // folders ready.
        picture.lines = installLines();
        picture.stage = currentStage();
        picture.downloadFraction = record != nullptr && record->running() ? record->fraction : -1.0;
        picture.note = note;
        picture.noteIsError = noteIsError;
        picture.noteRight = primary.getX() - 16;
    }
    else
    {
        picture.showOwn = openApp.isVisible();
        picture.showDaw = reveal.isVisible();
        picture.title = text::readyTitle(picture.name);
        picture.heading = text::readyHeading(picture.showOwn, picture.showDaw);
        picture.ownCard = ownCard;
        picture.dawCard = dawCard;
    }
    setuppainter::paint(g, getLocalBounds(), picture, look);
}
} // namespace lumaret
