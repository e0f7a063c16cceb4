/*
 * Joins the window's parts into one loop. A press in the header, list or overlay arrives through
 * callbacks set in the constructor and goes to the runner or a menu action; the library then calls
 * libraryChanged or jobChanged, and rebuildRows or a single row refresh carries the new state back
 * to the screen. The overlay and the formats panel exist only while open, so code that reaches
 * them tests for null first. Closing either, and some focus changes, are queued as messages so
 * that they run after the event under way.
 */
#include "ui/MainView.h"
#include "ui/text/Typeset.h"

#include "core/Formats.h"
#include "ui/FormatsPanel.h"
#include "ui/Palette.h"
#include "ui/ProductRow.h"
#include "ui/ProductText.h"
#include "ui/Search.h"
#include "ui/SetupView.h"
#include "ui/WindowText.h"

namespace lumaret
{
namespace
{
// The list lines up with the header.
constexpr int margin = Header::margin;
constexpr int scrollBarThickness = 8;
} // namespace

// The first refresh is already started by the firstRefresh member when this body begins. The body
// connects callbacks before it sizes the view, because setSize calls resized(), which uses the
// header, the note and the list.
MainView::MainView(Session& session)
    : runner(session, shown), menuActions(session, shown, runner, questions),
      formatsFlow(shown, runner, questions), selfUpdateFlow(shown, runner, questions)
{
    setLookAndFeel(&lookAndFeel);

    top.onUpdateLumaret = [this] { selfUpdateFlow.start(); };
    top.onUpdateAll = [this] { runner.updateAll(); };
    top.onRetry = [this] { runner.refresh(); };
    top.onMore = [this] { showHeaderMenu(); };
    // A new search shows its first matches, wherever the list was scrolled to.
    // The no-match line is this view's own drawing, under the list: each change draws it anew.
    top.onSearchTyped = [this]
    {
        // The list is refilled before it is scrolled, so the jump to the top applies to the new
        // matches.
        updateList();
        list.setViewPosition(0, 0);
        repaint(noMatchArea());
    };
    top.onSearchCleared = [this]
    {
        updateList();
        repaint(noMatchArea());
    };
    addAndMakeVisible(top);

    setWantsKeyboardFocus(true);
    setTitle(text::windowTitle());
    setFocusContainerType(FocusContainerType::focusContainer);
    // Added without being made visible: resized() decides that from whether the library has
    // loaded.
    addChildComponent(checkingNote);

    list.setScrollBarThickness(scrollBarThickness);
    list.jobOf = [this](const String& id) { return shown.job(id); };
    // The list gets the address of the library's settings, not a copy. The library is declared
    // before the list, so it is destroyed after it.
    list.settings = &shown.formats();
    list.onInstall = [this](const String& id)
    {
        // A product in need of repair goes through the menu's repair, which may ask before it
        // replaces a version; other products install straight away.
        if (const auto* job = shown.job(id); job != nullptr && job->state == Job::State::needsRepair)
            menuActions.repair(id);
        else
            runner.install(id);
    };
    list.onCancel = [this](const String& id) { runner.cancel(id); };
    list.onMenu = [this](const String& id, juce::Component& anchor) { showMenu(id, anchor); };
    addAndMakeVisible(list);

    menuActions.onGuidedSetup = [this](const String& id) { openSetup(id); };
    menuActions.onFormats = [this] { showFormats(); };
    runner.onInstallEnded = [this](const String& id, const Outcome& outcome)
    {
        if (setup != nullptr)
            setup->installFinished(id, outcome);
    };
    runner.onDamaged = [this](const std::vector<Session::DamagedFile>& files)
    { menuActions.tellDamaged(files); };
    // The desktop reports focus changes in the whole application, which is why globalFocusChanged
    // tests whether a component lies inside this view.
    juce::Desktop::getInstance().addFocusChangeListener(this);
    shown.addListener(this);

    setSize(680, 560);
    runner.readFormats();
}

// The order matters. Listeners come off first, so that no change reaches a half-destroyed view.
// The overlays go while the look they were given still exists, and before the runner closes, so an
// install end reported from there finds no overlay to tell. The look is detached last because JUCE
// keeps only a pointer to it.
MainView::~MainView()
{
    shown.removeListener(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    questions.close();
    setup.reset();
    formats.reset();
    runner.close();
    setLookAndFeel(nullptr);
}

void MainView::libraryChanged()
{
    rebuildRows();
}

// The lighter path beside libraryChanged: the header, the search result and the layout stay as
// they are. An id that the library doesn't know is ignored.
void MainView::jobChanged(const String& id)
{
    const auto* p = shown.product(id);
    if (p == nullptr)
        return;
    list.refreshRow(id);
    if (setup != nullptr && setup->productId == id)
        setup->show(p, shown.job(id), shown.reach());
}

// Pushes the library's whole state to the screen: header, matches, overlay, layout, painting,
// timer. Call it after opening or closing the overlay too, since the list's visibility and the
// header's state depend on that.
void MainView::rebuildRows()
{
    list.setVisible(setup == nullptr);
    list.setActionsEnabled(!shown.selfUpdating());

    top.show(shown.headerState(setup != nullptr));
    updateList();

    if (setup != nullptr)
    {
        // The checklist lists what an install would put here: the chosen kinds only.
        std::optional<ProductInfo> chosen;
        // Works on a copy, because the component list is narrowed for display and the library's
        // own product must keep its full list. The overlay is handed a pointer to this local,
        // which is valid only inside this block, or null when the product is no longer listed.
        if (const auto* p = shown.product(setup->productId))
        {
            chosen = *p;
            chosen->latest.components = componentsToInstall(p->latest, shown.formats());
        }
        setup->show(chosen ? &*chosen : nullptr, shown.job(setup->productId), shown.reach());
    }
    // Called directly because JUCE calls resized() only when the size changes, while an opened
    // overlay or a finished load needs a new layout at the same size.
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

    if (shown.loaded())
    {
        // The no-match line needs all of these at once: no overlay, a visible search field, text
        // other than blanks, and an empty list. A search of spaces alone draws nothing.
        const auto& search = top.search;
        if (setup == nullptr && search.isVisible() && search.getText().trim().isNotEmpty() &&
            list.size() == 0)
        {
            g.setColour(palette::muted);
            g.setFont(lookAndFeel.body(15.0f));
            typeset::draw(g, text::noMatch(search.getText().trim()), noMatchArea(),
                          juce::Justification::centredLeft);
        }
        return;
    }

    // The sine runs from -1 to 1, so the opacity swings between 0.35 and 1.0; at phase 0 it is
    // 0.35 + 0.65 * 0.5 = 0.675. One swing takes a phase of about 1.05, some 47 timer ticks or
    // about a second and a half.
    const float pulse = 0.35f + 0.65f * (0.5f + 0.5f * std::sin(6.0f * phase));
    g.setColour(palette::accent.withAlpha(pulse));
    // The dot's centre lies 29.5 pixels under the header, level with the text, which is centred in
    // a band of at most 60 pixels.
    g.fillEllipse(area.withTrimmedLeft(margin).withTrimmedTop(26).withSize(7, 7).toFloat());
    g.setColour(palette::muted);
    g.setFont(lookAndFeel.body(15.0f));
    typeset::draw(
        g, text::checkingText(),
        area.withTrimmedLeft(50).withTrimmedRight(margin).withHeight(juce::jmin(area.getHeight(), 60)),
        juce::Justification::centredLeft);
}

// Shared by paint() and the search callbacks' repaint, so the area redrawn is the area drawn in.
juce::Rectangle<int> MainView::noMatchArea() const
{
    return getLocalBounds()
        .withTrimmedTop(Header::height)
        .reduced(margin, 0)
        .withTrimmedTop(26)
        .withHeight(24);
}

void MainView::resized()
{
    auto area = getLocalBounds();
    top.setBounds(area.withHeight(Header::height));
    top.show(shown.headerState(setup != nullptr));
    // The formats panel covers the header as well, unlike the guided setup, which is laid out
    // below it.
    if (formats != nullptr)
        formats->setBounds(getLocalBounds());
    area.removeFromTop(Header::height);
    // What the view paints under the header while the list loads.
    checkingNote.set(shown.loaded() ? String() : text::checkingText());
    checkingNote.setVisible(!shown.loaded());
    checkingNote.setBounds(area.withHeight(60));
    // The width of a row: the view less both margins, never negative. The list itself is made
    // wider by the scroll bar's 8 pixels, or by the margin if that is smaller, so the bar sits in
    // the right margin and the rows stay aligned with the header.
    const int aw = juce::jmax(area.getWidth() - 2 * margin, 0);

    if (setup != nullptr)
    {
        setup->setBounds(area.reduced(margin, 0).withTrimmedTop(8));
        // The hidden list keeps its old bounds meanwhile; closing the overlay runs rebuildRows,
        // which lays it out again.
        return;
    }

    // Rows keep their full height; what does not fit is reached by scrolling.
    list.setBounds(area.withTrimmedLeft(margin).withWidth(aw + juce::jmin(scrollBarThickness, margin)));
}

void MainView::updateList()
{
    // The search hides products without changing the list itself; the typed text folds once.
    const auto typed = top.typed();
    // These pointers lead into the library's own products, so they hold only until those are
    // replaced; libraryChanged then builds a new set.
    std::vector<const ProductInfo*> matching;
    matching.reserve(shown.products().size());
    for (auto& p : shown.products())
        if (typed.isEmpty() || search::fold(p.name).contains(typed))
            matching.push_back(&p);
    list.show(std::move(matching), shown.reach());
}

// A missing or ended job lets Escape close the setup, while a running one keeps it open. The key
// counts as used even if closeSetup then decides to stay; otherwise it is passed on.
bool MainView::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && setup != nullptr && setup->step == SetupView::Step::install)
        if (const auto* job = shown.job(setup->productId); job == nullptr || !job->running())
        {
            closeSetup();
            return true;
        }
    return false;
}

namespace
{
// The view takes the keyboard focus from a click on its background (to leave the search field),
// but draws no ring: a Tab stop there would show nowhere.
class PastTheView : public juce::KeyboardFocusTraverser
{
public:
    explicit PastTheView(juce::Component& viewToPass) : view(viewToPass) {}

    // One extra step is enough, since the view appears once in the tab order and its neighbour is
    // another component.
    juce::Component* getNextComponent(juce::Component* current) override
    {
        auto* next = KeyboardFocusTraverser::getNextComponent(current);
        return next == &view ? KeyboardFocusTraverser::getNextComponent(next) : next;
    }

    juce::Component* getPreviousComponent(juce::Component* current) override
    {
        auto* previous = KeyboardFocusTraverser::getPreviousComponent(current);
        return previous == &view ? KeyboardFocusTraverser::getPreviousComponent(previous) : previous;
    }

    std::vector<juce::Component*> getAllComponents(juce::Component* parent) override
    {
        auto all = KeyboardFocusTraverser::getAllComponents(parent);
        all.erase(std::remove(all.begin(), all.end(), &view), all.end());
        return all;
    }

private:
    juce::Component& view;
};
} // namespace

std::unique_ptr<juce::ComponentTraverser> MainView::createKeyboardFocusTraverser()
{
    return std::make_unique<PastTheView>(*this);
}

// True during the first load, and while a job has no measurable progress and so needs a moving
// bar.
bool MainView::animates() const
{
    return (shown.refreshing() && !shown.loaded()) || shown.anyJobWithoutMeasure();
}

void MainView::keepAnimating()
{
    // A timer that runs is left alone: startTimer begins the interval anew, so frequent rebuilds
    // could keep putting off the next tick. The interval is 33 ms by whole-number division.
    if ((animates() || !shown.loaded()) && !isTimerRunning())
        startTimer(1000 / 30);
}

void MainView::timerCallback()
{
    const bool moving = animates();
    // 45 ticks of 33 ms make one pass of about 1.5 seconds.
    phase += 1.0f / 45.0f;
    if (moving)
        list.setPhase(phase);
    if (!shown.loaded())
        repaint();
    else if (!moving)
        stopTimer();
}

void MainView::globalFocusChanged(juce::Component* focused)
{
    // The formats panel keeps the keyboard while it is open, as a dialog does: the closing menu
    // and the window coming back to the front would hand it to the header's button.
    if (formats != nullptr && focused != nullptr && isParentOf(focused) && !formats->isParentOf(focused))
        focusFormatsLater();
    list.keepInView(focused);
    // A focus that leaves the view, or falls on the view itself, doesn't overwrite the record:
    // isParentOf is false for both. takeFocusBack relies on this.
    if (focused != nullptr && isParentOf(focused))
        lastFocused = focused;
}

void MainView::takeFocusBack()
{
    // The safe pointer is null once its component is deleted. One that is hidden, disabled or no
    // longer takes keys is passed over too, and the view takes the focus itself.
    if (lastFocused != nullptr && lastFocused->isShowing() && lastFocused->isEnabled() &&
        lastFocused->getWantsKeyboardFocus())
        lastFocused->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

void MainView::focusFormatsLater()
{
    // Queued, because the focus change that led here is still in progress. If the panel closes
    // before the message runs, the safe pointer is null and nothing happens.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<FormatsPanel>(formats.get())]
        {
            if (safe != nullptr)
                safe->box(formats::kinds()[0])->grabKeyboardFocus();
        });
}

void MainView::showMenu(const String& id, juce::Component& target)
{
    auto entries = menuActions.productEntries(id);
    if (entries.empty())
        return;
    juce::PopupMenu menu;
    // A popup menu is not a child of this view and doesn't inherit its look, so it is given here.
    menu.setLookAndFeel(&lookAndFeel);
    for (auto& entry : entries)
        menu.addItem(entry.text, entry.enabled, false, entry.action);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target).withMinimumWidth(220));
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
    menu.setLookAndFeel(&lookAndFeel);
    for (auto& entry : menuActions.headerEntries())
        menu.addItem(entry.text, entry.action);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&top.headerMore).withMinimumWidth(200));
}

void MainView::showFormats()
{
    runner.readFormats();
    formats = std::make_unique<FormatsPanel>(shown.formats().chosenKinds(), lookAndFeel);
    formats->onChoose = [this](const String& kind, bool chosen)
    {
        // The flow may end after the panel was closed, hence the test in the callback. The ticks
        // are read back from the library, so the panel shows what is in force and not what was
        // clicked.
        formatsFlow.choose(kind, chosen,
                           [this]
                           {
                               if (formats != nullptr)
                                   formats->setChosen(shown.formats().chosenKinds());
                           });
    };
    formats->onClose = [this] { closeFormats(); };
    formats->setBounds(getLocalBounds());
    addAndMakeVisible(*formats);
    formats->toFront(true);
    // The menu that chose this gives the focus back to its button as it goes: take it after that.
    focusFormatsLater();
}

void MainView::closeFormats()
{
    // Called from the panel's own button: it goes once the click is over.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<MainView>(this)]
        {
            // Two queued closes do no harm: the second finds no panel.
            if (safe != nullptr && safe->formats != nullptr)
            {
                safe->formats.reset();
                safe->top.headerMore.grabKeyboardFocus();
            }
        });
}

void MainView::openSetup(const String& id)
{
    createSetup(id);
    rebuildRows();
}

// Replaces an open overlay and leaves the new one unfilled; callers follow with rebuildRows, which
// gives it its product, job and bounds.
void MainView::createSetup(const String& id)
{
    setup = std::make_unique<SetupView>(id, lookAndFeel);
    setup->onInstall = [this, id]
    {
        // A failed job's record gives way to the new attempt.
        shown.clearJob(id);
        runner.install(id);
    };
    setup->onCancel = [this, id] { runner.cancel(id); };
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
            // Judged when the message runs, not when closing was asked for, so a list that has
            // filled in between lets the overlay go.
            if (safe->shown.products().empty() && !safe->shown.preview())
                return;
            safe->setup.reset();
            safe->rebuildRows();
        });
}

void MainView::previewSetup(int step, const ProductInfo& sample, std::optional<Job> job,
                            const String& message, bool isError)
{
    {
        // The batch lasts to the end of this block. The overlay is created inside it, so it exists
        // by the time the batch ends.
        const Library::Batch batch(shown);
        shown.enterPreview();
        auto only = shown.snapshot();
        only.products = {sample};
        only.online = true;
        shown.replace(only);
        shown.clearJobs();
        if (job)
            shown.setJob(sample.id, *job);
        createSetup(sample.id);
    }
    setup->previewStep(step, message, isError);
    rebuildRows();
}

void MainView::previewJob(const String& id, std::optional<Job> job)
{
    if (job)
        shown.setJob(id, *job);
    else
        shown.clearJob(id);
}
} // namespace lumaret
