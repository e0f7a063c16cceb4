#pragma once

#include "ui/FormatsFlow.h"
#include "ui/Header.h"
#include "ui/JobRunner.h"
#include "ui/Library.h"
#include "ui/LumaretLook.h"
#include "ui/MenuActions.h"
#include "ui/ProductList.h"
#include "ui/Questions.h"
#include "ui/ReadOut.h"
#include "ui/SelfUpdateFlow.h"

#include <memory>
#include <optional>
#include <vector>

namespace lumaret
{
class FormatsPanel;
class ProductRow;
class SetupView;

/** The manager's one content component: the header, the product list and (while open) the guided
    setup overlay or the "Plug-in formats…" panel, laid over what the library holds.

    It composes: the library (what is shown), the runner (the work, which writes into the library),
    the menus' actions and the two question flows. It listens to the library and pushes what it
    holds down to its header, rows and overlay, which report what the user did through their
    callbacks. Everything here runs on the message thread. */
class MainView : public juce::Component,
                 private Library::Listener,
                 private juce::Timer,
                 private juce::FocusChangeListener
{
public:
    /** A view on the session, which must outlive it; starts the first refresh. */
    explicit MainView(Session& session);
    ~MainView() override;

    /** What the view shows; tests and the renderer set it up through its mutators. */
    Library& library() { return shown; }
    const Library& library() const { return shown; }
    /** The work: refreshes, installs, cancels, roll-backs, checks. */
    JobRunner& work() { return runner; }
    /** What the "•••" menus' entries do, with their questions. */
    MenuActions& actions() { return menuActions; }
    /** The manager's own update. */
    SelfUpdateFlow& selfUpdate() { return selfUpdateFlow; }

    /** Brings header, rows and overlay in line with the library. */
    void rebuildRows();
    /** Opens the product's menu attached to `target`; a menu without entries shows nothing. */
    void showMenu(const String& id, juce::Component& target);
    /** Opens the header's menu attached to its "•••" button. */
    void showHeaderMenu();
    /** Opens the "Plug-in formats…" panel over the list; closeFormats closes it. */
    void showFormats();
    void closeFormats();
    FormatsPanel* formatsPanel() const { return formats.get(); }

    /** Opens the guided setup for a product and enters its install step. */
    void openSetup(const String& id);
    /** Closes the overlay asynchronously, unless the list would be left empty outside a preview. */
    void closeSetup();
    SetupView* setupView() const { return setup.get(); }

    /** Fixed states for rendered previews; neither talks to the server. previewSetup shows only
        `sample`, with its job (or none), in the guided setup at step 1 (install) or 2 (ready) with
        the note `message`. previewJob gives a product this job (none removes it) and shows it. */
    void previewSetup(int step, const ProductInfo& sample, std::optional<Job> job, const String& message,
                      bool isError);
    void previewJob(const String& id, std::optional<Job> job);

    /** Where questions to the user go: an alert window unless something else is installed. */
    void setPrompter(std::unique_ptr<Prompter> replacement) { questions.setPrompter(std::move(replacement)); }

    /** Whether the animation timer runs: only while something on the view moves. */
    bool animationRunning() const { return isTimerRunning(); }
    /** The animation's clock, in passes of the row's sweep; it advances while something moves. */
    float animationPhase() const { return phase; }

    /** The rows in use (on screen and one either side), in list order. */
    std::vector<ProductRow*> productRows() const { return list.rows(); }
    /** The list of the products that match the search. */
    ProductList& productList() { return list; }
    /** The header: its buttons and search field. */
    Header& header() { return top; }
    LumaretLook& look() { return lookAndFeel; }

    /** Where the list area says that the search matches nothing. */
    juce::Rectangle<int> noMatchArea() const;
    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Escape on the guided setup's install step, with no job running, is "Later". */
    bool keyPressed(const juce::KeyPress& key) override;
    /** Tab and Shift-Tab go through the view's buttons and field, never to the view itself. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    /** Gives the keyboard back to what held it last inside the view (the view itself when that is
        gone), as the window comes back to the front. */
    void takeFocusBack();

private:
    void libraryChanged() override;
    /** Shows the product's row (and the overlay on it) again with its job, without a rebuild. */
    void jobChanged(const String& id) override;
    void timerCallback() override;
    /** Runs the animation timer while something moves; a still view costs no wake-ups. */
    void keepAnimating();
    bool animates() const;
    void globalFocusChanged(juce::Component* focused) override;
    /** What held the keyboard last inside the view. */
    juce::Component::SafePointer<juce::Component> lastFocused;
    /** Gives the list the products that match the search. */
    void updateList();
    /** Opens the overlay on this product: a child that reports to this view. */
    void createSetup(const String& id);
    /** Hands the keyboard to the open formats panel, once what is under way has let it go. */
    void focusFormatsLater();

    // Starts the first refresh as the view is made.
    struct FirstRefresh
    {
        explicit FirstRefresh(JobRunner& work) { work.refresh(); }
    };

    Library shown;
    JobRunner runner;
    // Before the look: making it reads the system's fonts, which takes as long as a long library's
    // refresh, and neither needs the other.
    FirstRefresh firstRefresh{runner};
    LumaretLook lookAndFeel;
    Questions questions{*this};
    MenuActions menuActions;
    FormatsFlow formatsFlow;
    SelfUpdateFlow selfUpdateFlow;
    // Shows what the library's header state makes of it and reports presses here.
    Header top{lookAndFeel};
    float phase = 0.0f;
    juce::TooltipWindow tooltips{this};
    // What the view paints while the list loads, as a screen reader reads it.
    ReadOut checkingNote;
    ProductList list{lookAndFeel};
    std::unique_ptr<SetupView> setup;
    std::unique_ptr<FormatsPanel> formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainView)
};
} // namespace lumaret
