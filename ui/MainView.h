#pragma once

#include "core/TransferRate.h"
#include "flows/Flows.h"
#include "flows/KeptVersions.h"
#include "ui/Background.h"
#include "ui/Header.h"
#include "ui/Job.h"
#include "ui/LumaretLook.h"
#include "ui/ProductList.h"
#include "ui/Prompter.h"
#include "ui/ReadOut.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumaret
{
class FormatsPanel;
class ProductRow;
class SetupView;

/** The manager's one content component: the header, the product list, the background jobs that
    install, uninstall and update, and (while open) the guided setup overlay.

    It owns what the interface shows (the library, the jobs) and pushes it down to its rows and the
    overlay, which report what the user did through their callbacks. Everything here runs on the
    message thread; blocking work goes to `background` and posts its results back. */
class MainView : public juce::Component, private juce::MultiTimer, private juce::FocusChangeListener
{
public:
    /** One entry of a product's menu: its text and what choosing it does. */
    struct MenuEntry
    {
        String text;
        std::function<void()> action;
    };

    /** A view on the session, which must outlive it; starts the first refresh. */
    explicit MainView(Session& session);
    ~MainView() override;

    /** Starts a library refresh unless one runs or the view shows a preview. Offline, the view
        tries again by itself after a few seconds, then after growing pauses up to a minute. */
    void refresh();
    /** The window came to the front: offline, the refresh is tried again at once. */
    void windowActivated();
    /** The pause after which the view tries the refresh again by itself, in ms: 0 while none is
        due (online). */
    int retryPause() const;
    /** Brings rows, header button and overlay in line with `snapshot` and `jobs`. */
    void rebuildRows();
    /** The product with this id in the current snapshot, or nullptr. */
    const ProductInfo* product(const String& id) const;
    /** The product's job, or nullptr when it has none. */
    const Job* jobOf(const String& id) const;

    /** The entries of a product's menu, in order; empty for an unknown product. */
    std::vector<MenuEntry> menuEntries(const String& id);
    /** Opens the product's menu attached to `target`; a menu without entries shows nothing. */
    void showMenu(const String& id, juce::Component& target);

    /** Starts installing the product's latest release, unless a job of it runs. */
    void install(const String& id);
    /** Asks the product's running install to stop (it does within moments, whatever the network
        does); the row says "Cancelling…" until it has. */
    void cancel(const String& id);
    /** Asks the user, then removes the product in the background. */
    void uninstall(const String& id);
    /** "Repair": installs the current release again; when that is another version than the
        installed one (the only one the server gives), asks first, Cancel being the default. */
    void repair(const String& id);
    /** Puts the product's kept version back in the background ("Roll back to …" / "Roll forward
        to …"), unless a job of it runs or nothing is kept. */
    void rollBack(const String& id);
    /** Checks the product's installation in the background; the row then says what it found and
        offers "Repair" when something is amiss. */
    void checkInstallation(const String& id);
    /** Asks the user, then deletes the product's kept version in the background. */
    void removeKeptVersion(const String& id);
    /** Shows the notes of the product's latest release. */
    void showNotes(const String& id);
    /** "Show log": reveals the log in the file browser, or says where it is when none starts. */
    void showLog();

    /** The entries of the header's "•••" menu: "Plug-in formats…", "Show log", "About Lumaret". */
    std::vector<MenuEntry> headerMenuEntries();
    /** Opens the header's menu attached to its "•••" button. */
    void showHeaderMenu();
    /** Opens the "Plug-in formats…" panel over the list; closeFormats closes it. */
    void showFormats();
    void closeFormats();
    FormatsPanel* formatsPanel() const { return formats.get(); }
    /** Chooses or unchooses a kind in the background, then offers to bring what is installed in
        line: "Remove Audio Unit from 4 products?" or "Add Audio Unit to 3 products?". */
    void chooseFormat(const String& kind, bool chosen);

    /** Starts the manager's own update, or says why it can't; not while a product's job runs (and
        no product job starts while it runs). */
    void updateLumaret();
    /** Where the manager's own update ends: a success quits for the relaunch; a failure says why and
        offers "Download", "Try again" (which starts the update afresh) and "Not now". */
    void selfUpdateFinished(const Result& result);
    /** Updates every product that has a newer release, in list order. */
    void updateAll();
    /** The products with a newer release than the installed one, in list order; none offline. */
    StringArray productsToUpdate() const;

    /** Opens the guided setup for a product and enters its install step. */
    void openSetup(const String& id);
    /** Closes the overlay asynchronously, unless the list would be left empty outside a preview. */
    void closeSetup();

    /** Fixed states for rendered previews; neither talks to the server. previewSetup shows only
        `sample`, with its job (or none), in the guided setup at step 1 (install) or 2 (ready) with
        the note `message`. previewJob gives a product this job (none removes it) and shows it. */
    void previewSetup(int step, const ProductInfo& sample, std::optional<Job> job, const String& message,
                      bool isError);
    void previewJob(const String& id, std::optional<Job> job);

    /** Where questions to the user go: an alert window unless something else is installed. */
    void setPrompter(std::unique_ptr<Prompter> replacement);

    /** Whether the animation timer runs: only while something on the view moves. */
    bool animationRunning() const;
    /** The animation's clock, in passes of the row's sweep; it advances while something moves. */
    float animationPhase() const { return phase; }

    /** The rows in use (on screen and one either side), in list order. */
    std::vector<ProductRow*> productRows() const { return list.rows(); }
    /** The list of the products that match the search. */
    ProductList& productList() { return list; }
    /** The header's note while the server can't be reached: it says what the list shows. */
    String offlineNote() const;
    /** Says once, in a note, which files of ours were found damaged and kept. */
    void tellDamaged(const std::vector<Session::DamagedFile>& files);
    /** What the view says while the first list loads. */
    static String checkingText();
    SetupView* setupView() const { return setup.get(); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Escape on the guided setup's install step, with no job running, is "Later". */
    bool keyPressed(const juce::KeyPress& key) override;

    // What the view shows, read by the preview renderer and the tests; changed here only.
    LumaretLook look;
    Snapshot snapshot;
    std::map<String, Job> jobs;
    // The version each installed product keeps for going back to, as the last refresh found it.
    std::map<String, flows::KeptVersionInfo> kept;
    bool loaded = false;
    bool refreshing = false;
    // Set by a preview: refreshes neither start nor replace what is shown.
    bool previewMode = false;
    bool selfUpdating = false;
    double selfUpdateProgress = -1.0;
    String updateProblem;
    // The kinds chosen in the session's settings, as rows and the guided setup show them.
    Settings chosenFormats{File()};
    // Shows what `headerState` makes of the above and reports presses here.
    Header header{look};

    /** Whether the header shows the offline note, and its words. */
    bool offlineNoteShown() const;

private:
    void timerCallback(int timer) override;
    /** Runs the animation timer while something moves; a still view costs no wake-ups. */
    void keepAnimating();
    void globalFocusChanged(juce::Component* focused) override;
    bool animates() const;
    bool anyJobRunning() const;
    void repaintRow(const String& id);
    /** What the header shows: the manager's own update, "Update all", offline note, search. */
    Header::State headerState() const;
    /** Gives the list the products that match the search. */
    void updateList();
    void offerDownload(const String& title, const String& message, bool offerRetry = false);
    void refreshed(Snapshot result);
    /** Shows the product's row (and the overlay on it) again with its job, without a rebuild. */
    void showJob(const String& id);
    /** Updates the downloads' speed and time left, so that a stall shows. */
    void showRates();
    /** Puts the product's receipt (or its absence) into the snapshot at once. */
    void showOutcome(const String& id);
    /** Opens the overlay on this product: a child that reports to this view. */
    void createSetup(const String& id);

    // Posts to the message thread a call that runs only while this view exists.
    void post(std::function<void(MainView&)> call);

    void installProgress(const String& id, InstallStage stage, InstallBytes bytes);
    void installFinished(const String& id, const Result& result, bool cancelled);
    void uninstallFinished(const String& id, const Result& result);
    /** Runs a job without stages (roll-back, check…) of the product on the pool. */
    void runOperation(const String& id, Job::Kind kind, std::function<Job(Session&)> work);
    /** Asks the question; onConfirm runs only when it is confirmed while this view exists. */
    void askThen(const Question& question, std::function<void(MainView*)> onConfirm);
    void formatChosen(const String& kind, bool chosen, const Result& result, const StringArray& withKind);
    /** Copies the session's settings for rows and the guided setup to read on this thread. */
    void readFormats();
    /** The names of the products with these ids (the id where the list has no such product). */
    StringArray productNames(const StringArray& ids) const;

    Session& session;
    float phase = 0.0f;
    bool refreshAgain = false;
    int retryPauseMs = 3000;
    std::map<String, TransferRate> rates;
    juce::TooltipWindow tooltips{this};
    // Blocking work (refreshes, jobs, the manager's own update) and the results it posts back.
    Background background{3};
    std::unique_ptr<Prompter> prompter;
    // What the view paints while the list loads, as a screen reader reads it.
    ReadOut checkingNote;
    ProductList list{look};
    std::unique_ptr<SetupView> setup;
    std::unique_ptr<FormatsPanel> formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainView)
};
} // namespace lumaret
