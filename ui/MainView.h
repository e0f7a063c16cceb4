#pragma once

#include "flows/Flows.h"
#include "ui/Job.h"
#include "ui/LumaretLook.h"
#include "ui/PressButton.h"
#include "ui/Prompter.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumaret
{
class ProductRow;
class SetupView;

/** The manager's one content component: the header, the product list, the background jobs that
    install, uninstall and update, and (while open) the guided setup overlay. Everything here runs
    on the message thread; blocking work goes to `pool` and posts its results back. */
class MainView : public juce::Component, private juce::MultiTimer, private juce::FocusChangeListener
{
public:
    /** One entry of a product's menu: its text and what choosing it does. */
    struct MenuEntry
    {
        String text;
        std::function<void()> action;
    };

    MainView();
    ~MainView() override;

    /** Starts a library refresh unless one runs or the view shows a preview. */
    void refresh();
    /** Brings rows, header button and overlay in line with `snapshot` and `jobs`. */
    void rebuildRows();
    /** The product with this id in the current snapshot, or nullptr. */
    const ProductInfo* product(const String& id) const;

    /** The entries of a product's menu, in order; empty for an unknown product. */
    std::vector<MenuEntry> menuEntries(const String& id);
    /** Opens the product's menu attached to `target`; a menu without entries shows nothing. */
    void showMenu(const String& id, juce::Component& target);

    void install(const String& id);
    void cancel(const String& id);
    void uninstall(const String& id);
    void updateLumaret();
    /** Updates every product that has a newer release, in list order. */
    void updateAll();
    /** The products with a newer release than the installed one, in list order. */
    StringArray productsToUpdate() const;

    /** Opens the guided setup for a product and enters its install step. */
    void openSetup(const String& id);
    /** Closes the overlay asynchronously, unless the list would be left empty outside a preview. */
    void closeSetup();

    /** Fixed states for rendered previews; neither talks to the server. */
    void previewSetup(int step, const String& message, bool isError, std::optional<InstallStage> stage,
                      double fraction, bool installed);
    void previewJob(const String& id, std::optional<InstallStage> stage, double fraction,
                    const String& error);

    /** Where questions to the user go: an alert window unless something else is installed. */
    void setPrompter(std::unique_ptr<Prompter> replacement);

    /** Whether the animation timer runs: only while something on the view moves. */
    bool animationRunning() const;

    /** The rows, in the order of the snapshot's products. */
    const juce::OwnedArray<ProductRow>& productRows() const { return rows; }
    /** Whether a product's name matches what is typed in the search field. */
    bool matchesSearch(const ProductInfo& product) const;
    SetupView* setupView() const { return setup.get(); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Escape on the guided setup's install step, with no job running, is "Later". */
    bool keyPressed(const juce::KeyPress& key) override;

    String updateProblem;
    LumaretLook look;
    std::unique_ptr<Session> session;
    Snapshot snapshot;
    bool loaded = false;
    bool refreshing = false;
    bool previewMode = false;
    std::map<String, Job> jobs;
    float phase = 0.0f;
    bool selfUpdating = false;
    double selfUpdateProgress = -1.0;
    PressButton updateButton;
    PressButton updateAllButton;
    juce::TextEditor search;

private:
    void timerCallback(int timer) override;
    /** Runs the animation timer while something moves; a still view costs no wake-ups. */
    void keepAnimating();
    void globalFocusChanged(juce::Component* focused) override;
    bool animates() const;
    void layoutHeader(int x, int y, int aw);
    bool anyJobRunning() const;
    void repaintRow(const String& id);
    String headerText() const;
    void offerDownload(const String& title, const String& message);

    // Posts to the message thread a call that runs only while this view exists.
    void post(std::function<void(MainView&)> call);

    void installProgress(const String& id, InstallStage stage, double fraction);
    void installFinished(const String& id, const Result& result, bool cancelled);
    void uninstallFinished(const String& id, const Result& result);
    void selfUpdateFinished(const Result& result);

    bool refreshAgain = false;
    juce::ThreadPool pool{3};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<Prompter> prompter;
    juce::Component listContent;
    juce::Viewport list;
    juce::OwnedArray<ProductRow> rows;
    std::unique_ptr<SetupView> setup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainView)
};
} // namespace lumaret
