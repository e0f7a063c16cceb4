/*
 * Drives the guided setup overlay through the main view and checks its stages, checklist, buttons,
 * timer and painted pixels. Products and jobs go into the view's snapshot and library, the overlay
 * is opened over them, and the tests then read its fields or a rendered image. Many tests go
 * through open(), which also skips the entrance; others open the overlay from the menu or by id.
 * Jobs are mostly placed by hand, so a stage can be held still, while the last part of the main
 * flow installs a published product for real. Closing and timed steps happen later than the call
 * that asks for them, so those tests wait on a condition.
 */
#include "Stage.h"
#include "ViewFixture.h"

#include "ui/Palette.h"
#include "ui/ProductText.h"
#include "ui/SetupLayout.h"
#include "ui/SetupView.h"

namespace lumaret::test
{
namespace
{
using text::ellipsis;

// Seconds as a double, from JUCE's high-resolution millisecond counter. The tests subtract and
// compare these values with the overlay's stepStartedAt and finishedAt, so both sides have to
// count on the same clock.
double secondsNow()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** The overlay over a main view whose product list the test sets. */
class SetupOverlay : public ViewFixture
{
protected:
    void SetUp() override { openView(); }

    /** "Pulsar" with a VST3, an Audio Unit and the app, 29,791,962 bytes. */
    static ProductInfo pulsar(const String& latest = "1.0.0", const String& installed = "")
    {
        auto p = productInfo("p", latest, installed);
        p.name = "Pulsar";
        // The size is set even when there is no release. It is picked to show rounding: 29,791,962
        // bytes read as "29.8 MB" when a megabyte is 1,000,000 bytes, where 1,048,576 would give
        // 28.4.
        p.latest.size = 29791962;
        // An empty latest version stands for a product without a release. It gets no components
        // from here, and the checklist is then expected to be empty.
        if (latest.isNotEmpty())
            p.latest.components = {component("vst3", "Pulsar.vst3"), component("au", "Pulsar.component"),
                                   component("app", "Pulsar.app")};
        return p;
    }

    /** Opens the overlay for "p" over these products and this job, with its entrance over. */
    SetupView& open(const ProductInfo& product, std::optional<Job> job = {})
    {
        // The products, the jobs and then the overlay, in this order: the overlay opens on a state
        // that is already complete. A test may call this repeatedly, so each call replaces the
        // whole product list.
        changeSnapshot(
            [&](Snapshot& s)
            {
                s.products = {product};
                s.online = true;
            });
        // Without this, the job of an earlier table row would still be there for a row that has
        // none, because setJob runs only when a job is given.
        view->library().clearJobs();
        if (job)
            view->library().setJob("p", *job);
        view->openSetup("p");
        auto& setup = *view->setupView();
        // Moves the start of the step five seconds into the past. Otherwise the entrance would
        // still be running, and both the timer test and the rendered images would depend on how
        // fast the test runs.
        setup.stepStartedAt = secondsNow() - 5.0;
        return setup;
    }

    // A negative fraction means there is no measure of progress, so it is the default. Zero is a
    // real measure and shows as "0%".
    static Job running(InstallStage stage, double fraction = -1.0)
    {
        return Job::installing(stage, fraction);
    }

    static Job failed(const String& error) { return Job::failed(error); }

    /** The overlay at scale 1 over the main view's black, as the window shows it. */
    static juce::Image shot(SetupView& setup)
    {
        // At scale 1 a pixel in the image has the same coordinates as in the overlay, so the tests
        // can use layout numbers directly as pixel positions.
        const auto overlay = setup.createComponentSnapshot(setup.getLocalBounds(), true, 1.0f);
        juce::Image image(juce::Image::RGB, overlay.getWidth(), overlay.getHeight(), true);
        juce::Graphics g(image);
        // The overlay's snapshot can have transparent parts. Filling the background first gives
        // every pixel a definite colour to compare with the palette.
        g.fillAll(palette::background);
        g.drawImageAt(overlay, 0, 0);
        return image;
    }
};

// currentStage() runs from 0 to 3: preparing and downloading share 0, checking is 1, installing is
// 2, done is 3, and -1 means no stage applies. The table also fixes the precedence: a running job
// wins over the finished flag, and a failed job wins over an installed version that is up to date.
TEST_F(SetupOverlay, StageFollowsTheJobAndTheInstalledVersion)
{
    struct Case
    {
        const char* name;
        ProductInfo product;
        std::optional<Job> job;
        bool finished;
        int stage;
    };
    const Case cases[] = {
        {"not installed", pulsar(), {}, false, -1},
        {"preparing", pulsar(), running(InstallStage::preparing), false, 0},
        {"downloading", pulsar(), running(InstallStage::downloading, 0.3), false, 0},
        {"checking", pulsar(), running(InstallStage::checking), false, 1},
        {"installing", pulsar(), running(InstallStage::installing), false, 2},
        {"running beats finished", pulsar(), running(InstallStage::checking), true, 1},
        {"finished here", pulsar(), {}, true, 3},
        {"up to date", pulsar("1.0.0", "1.0.0"), {}, false, 3},
        {"newer installed", pulsar("1.0.0", "1.2.0"), {}, false, 3},
        {"installed, no release", pulsar("", "1.0.0"), {}, false, 3},
        {"up to date, failed job", pulsar("1.0.0", "1.0.0"), failed("Broken."), false, -1},
        {"older installed", pulsar("1.2.0", "1.0.0"), {}, false, -1},
    };
    for (auto& c : cases)
    {
        auto& setup = open(c.product, c.job);
        // Set straight on the overlay, with no update() after it: currentStage() has to work out
        // its answer from the present fields when it is called.
        setup.finished = c.finished;
        EXPECT_EQ(setup.currentStage(), c.stage) << c.name;
    }

    auto& unknown = open(pulsar());
    // Null pointers in place of the product and its job must be harmless: the stage falls back to
    // -1 rather than keeping the one of the product shown before.
    unknown.show(nullptr, nullptr, Reach::online);
    EXPECT_EQ(unknown.currentStage(), -1);
}

TEST_F(SetupOverlay, ChecklistNamesEachStepAndWhereEachPartGoes)
{
    auto& setup = open(pulsar());
    const auto lines = setup.installLines();
    ASSERT_EQ(lines.size(), 5u);
    // Download and Verify come first, then one line for each component in the release's own order,
    // so three components make five lines. The component lines all carry stage 2, which means they
    // become active and done together.
    const std::tuple<String, String, int> expected[] = {
        {"Download", "29.8 MB", 0},
        {"Verify", "Checksum and Apple signature", 1},
        {"VST3 plugin", installRoot.getChildFile("vst3").getFullPathName(), 2},
        {"Audio Unit", installRoot.getChildFile("au").getFullPathName(), 2},
        {"Standalone app", installRoot.getChildFile("app").getFullPathName(), 2},
    };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].label, std::get<0>(expected[i])) << i;
        EXPECT_EQ(lines[i].detail, std::get<1>(expected[i])) << i;
        EXPECT_EQ(lines[i].stage, std::get<2>(expected[i])) << i;
    }

    // While downloading with a measure the size gives way to the share done.
    const std::pair<Job, String> downloads[] = {
        {running(InstallStage::downloading, 0.426), "43%"},
        {running(InstallStage::downloading, 0.0), "0%"},
        {running(InstallStage::downloading, -1.0), "29.8 MB"},
        {running(InstallStage::preparing, 0.5), "29.8 MB"},
        {failed("Broken."), "29.8 MB"},
    };
    // The share is rounded to a whole percent, so 0.426 gives "43%". It counts only in the
    // downloading stage: preparing with 0.5 still shows the size, and so does a failed job.
    for (auto& [job, detail] : downloads)
    {
        // Changes the job under the open overlay instead of opening it again, so this also checks
        // that installLines() follows a job that moves on.
        view->previewJob("p", job);
        EXPECT_EQ(setup.installLines()[0].detail, detail)
            << installStageName(job.stage) << " " << job.fraction;
    }

    auto others = pulsar();
    // The types missing from pulsar(). "standalone" must give the same label as "app" does above.
    others.latest.components = {component("clap", "P.clap"), component("aax", "P.aaxplugin"),
                                component("standalone", "P")};
    StringArray labels;
    for (auto& line : open(others).installLines())
        labels.add(line.label);
    EXPECT_EQ(labels, StringArray({"Download", "Verify", "CLAP plugin", "AAX plugin", "Standalone app"}));

    EXPECT_TRUE(open(pulsar("")).installLines().empty());
    auto& unknown = open(pulsar());
    unknown.show(nullptr, nullptr, Reach::online);
    EXPECT_TRUE(unknown.installLines().empty());
}

// The install root and HOME are both replaced, so the expected text doesn't depend on the machine.
// A root equal to the home folder itself is the edge case: it gives "~/vst3", with the tilde in
// place of the whole path.
TEST_F(SetupOverlay, AFolderInTheHomeFolderIsWrittenFromTilde)
{
    const auto home = temp / "home";
    home.createDirectory();
    ScopedEnv homeEnv("HOME", home.getFullPathName());

    const std::pair<File, String> cases[] = {
        {home.getChildFile("Library/Audio"), "~/Library/Audio/vst3"},
        {home, "~/vst3"},
        {temp / "elsewhere", (temp / "elsewhere/vst3").getFullPathName()},
        // Only whole folder names count: "home-other" is not inside "home".
        {temp / "home-other", (temp / "home-other/vst3").getFullPathName()},
    };
    for (auto& [root, detail] : cases)
    {
        // The override is in place before open() and lasts until the lines have been read, so it
        // holds whichever of the two looks up the root.
        ScopedEnv rootOverride("LUMARET_INSTALL_ROOT", root.getFullPathName());
        // Index 2 is the first component, the VST3, after Download and Verify.
        EXPECT_EQ(open(pulsar()).installLines()[2].detail, detail) << root.getFullPathName();
    }
}

// Each row gives a state and the buttons and note it must lead to. Two rows are easily confused:
// an up-to-date product offers "Continue" to the ready step, while one without a release and not
// installed offers "Done".
TEST_F(SetupOverlay, ButtonsAndNoteFollowTheState)
{
    struct Case
    {
        const char* name;
        ProductInfo product;
        std::optional<Job> job;
        bool finished;
        String primary; // empty: hidden
        String secondary;
        bool secondaryVisible;
        String note;
    };
    const Case cases[] = {
        {"not installed", pulsar(), {}, false, "Install Pulsar", "Later", true, {}},
        {"older installed", pulsar("1.2.0", "1.0.0"), {}, false, "Update Pulsar", "Later", true, {}},
        {"up to date", pulsar("1.0.0", "1.0.0"), {}, false, "Continue", "Later", true, {}},
        {"no release", pulsar(""), {}, false, "Done", "Later", true, {}},
        {"preparing", pulsar(), running(InstallStage::preparing), false, {}, "Cancel", true, {}},
        {"downloading", pulsar(), running(InstallStage::downloading, 0.4), false, {}, "Cancel", true, {}},
        {"checking", pulsar(), running(InstallStage::checking), false, {}, "Cancel", true, {}},
        {"installing", pulsar(), running(InstallStage::installing), false, {}, "Cancel", true, {}},
        {"failed", pulsar(), failed("The download broke off. Try again."), false, "Try again", "Later", true,
         "The download broke off. Try again."},
        {"failed update of an installed one", pulsar("1.0.0", "1.0.0"), failed("Broken."), false, "Try again",
         "Later", true, "Broken."},
        {"finished", pulsar(), {}, true, {}, "Later", false, {}},
    };
    for (auto& c : cases)
    {
        auto& setup = open(c.product, c.job);
        setup.finished = c.finished;
        // Writing the finished flag changes no button by itself; update() brings the buttons and
        // the note in line with it.
        setup.update();
        EXPECT_EQ(setup.primary.isVisible(), c.primary.isNotEmpty()) << c.name;
        if (c.primary.isNotEmpty())
        {
            EXPECT_EQ(setup.primary.getButtonText(), c.primary) << c.name;
        }
        EXPECT_EQ(setup.primary.getProperties()["kind"].toString(), "primary") << c.name;
        // The text is checked even where the button is hidden: after a finished install it goes
        // back from "Cancel" to "Later".
        EXPECT_EQ(setup.secondary.getButtonText(), c.secondary) << c.name;
        EXPECT_EQ(setup.secondary.isVisible(), c.secondaryVisible) << c.name;
        EXPECT_EQ(setup.secondary.getProperties()["kind"].toString(), "quiet") << c.name;
        EXPECT_EQ(setup.note, c.note) << c.name;
        EXPECT_EQ(setup.noteIsError, c.note.isNotEmpty()) << c.name;
        // These two belong to the ready step and must stay hidden in every state of the install
        // step.
        EXPECT_FALSE(setup.openApp.isVisible()) << c.name;
        EXPECT_FALSE(setup.reveal.isVisible()) << c.name;
    }

    // A product the list doesn't hold (yet): no primary button, and "Later" still closes.
    auto& unknown = open(pulsar());
    unknown.show(nullptr, nullptr, Reach::online);
    EXPECT_FALSE(unknown.primary.isVisible());
    EXPECT_TRUE(unknown.secondary.isVisible());
    EXPECT_EQ(unknown.secondary.getButtonText(), "Later");
}

// Sends one overlay through a foreign result, a cancel, a failure and a success in turn, so each
// part also checks that the one before left nothing behind. The job record is changed before
// installFinished() is called, since the stage and buttons depend on both.
TEST_F(SetupOverlay, TheEndOfAnInstallSetsFinishedOrTheNote)
{
    auto& setup = open(pulsar(), running(InstallStage::installing));
    // A successful end of another product's job must not mark this one as finished.
    setup.installFinished("other", Outcome::of(Result::ok(), false));
    EXPECT_FALSE(setup.finished);

    // The view drops a cancelled job's record; the flow's own text is not shown.
    view->previewJob("p", std::nullopt);
    setup.installFinished("p", Outcome::of(Result::fail("Cancelled by the user."), true));
    EXPECT_FALSE(setup.finished);
    EXPECT_TRUE(setup.note.isEmpty());
    EXPECT_FALSE(setup.noteIsError);
    EXPECT_EQ(setup.primary.getButtonText(), "Install Pulsar");
    EXPECT_TRUE(setup.primary.isVisible());

    view->previewJob("p", failed("Is the disk full?"));
    setup.installFinished("p", Outcome::of(Result::fail("Is the disk full?"), false));
    EXPECT_EQ(setup.note, "Is the disk full?");
    EXPECT_TRUE(setup.noteIsError);
    EXPECT_EQ(setup.currentStage(), -1);

    view->previewJob("p", std::nullopt);
    // Taken just before the call, so that finishedAt can be shown to be stamped by this call and
    // not left at an older value.
    const auto before = secondsNow();
    setup.installFinished("p", Outcome::of(Result::ok(), false));
    EXPECT_TRUE(setup.finished);
    EXPECT_GE(setup.finishedAt, before);
    EXPECT_TRUE(setup.note.isEmpty());
    // The product still counts as not installed in the snapshot, so stage 3 comes from the
    // finished flag alone.
    EXPECT_EQ(setup.currentStage(), 3);
    EXPECT_FALSE(setup.primary.isVisible());
    EXPECT_FALSE(setup.secondary.isVisible());

    // Only the install step listens.
    setup.goTo(SetupView::Step::ready);
    setup.installFinished("p", Outcome::of(Result::fail("Late."), false));
    EXPECT_TRUE(setup.note.isEmpty());
}

// What the ready step offers depends on the files found under the install root, not just on the
// version in the snapshot. The plugin is put there first and the app later, to see the layout with
// one card and with two.
TEST_F(SetupOverlay, ReadyStepOffersWhatIsInstalled)
{
    const auto plugin = installRoot.getChildFile("vst3/Pulsar.vst3");
    const auto app = installRoot.getChildFile("app/Pulsar.app");
    // An empty folder is enough, as the bundle only has to exist. createDirectory() makes the
    // missing parent folders as well.
    ASSERT_TRUE(plugin.createDirectory());

    auto& setup = open(pulsar("1.0.0", "1.0.0"));
    setup.goTo(SetupView::Step::ready);
    const int W = setup.getWidth(), H = setup.getHeight();
    ASSERT_EQ(W, 616);
    EXPECT_EQ(setup.installedPlugin(), plugin);
    EXPECT_EQ(setup.installedApp(), File());
    EXPECT_TRUE(setup.primary.isVisible());
    EXPECT_EQ(setup.primary.getButtonText(), "Done");
    EXPECT_EQ(setup.primary.getProperties()["kind"].toString(), "outline");
    // 110 is the least text width of 66 plus 44 of padding. The button ends at the right edge and
    // 20 above the bottom.
    EXPECT_EQ(setup.primary.getBounds(), juce::Rectangle<int>(W - 110, H - 60, 110, 40));
    EXPECT_FALSE(setup.secondary.isVisible());
    EXPECT_FALSE(setup.openApp.isVisible());
    EXPECT_TRUE(setup.reveal.isVisible());
    EXPECT_EQ(setup.reveal.getButtonText(), "Show in Finder");
    // The one card takes the first place.
    EXPECT_EQ(setup.dawCard, juce::Rectangle<int>(0, 156, W, 76));
    // The card's middle is at 156 + 38 = 194, and the button starts 20 above it, at 174.
    EXPECT_EQ(setup.reveal.getY(), 156 + 38 - 20);
    EXPECT_EQ(setup.reveal.getRight(), W);

    ASSERT_TRUE(app.createDirectory());
    // The app appeared on disk after the step was shown; update() looks again and lays out the
    // cards anew.
    setup.update();
    EXPECT_EQ(setup.installedApp(), app);
    EXPECT_TRUE(setup.openApp.isVisible());
    EXPECT_EQ(setup.openApp.getButtonText(), "Open Pulsar");
    EXPECT_EQ(setup.openApp.getProperties()["kind"].toString(), "primary");
    // With the app present its card takes the first place and pushes the other down by one card
    // height, 156 + 76 = 232. Both buttons stay 18 below the top of their card: 174 and 250.
    EXPECT_EQ(setup.ownCard, juce::Rectangle<int>(0, 156, W, 76));
    EXPECT_EQ(setup.dawCard, juce::Rectangle<int>(0, 232, W, 76));
    EXPECT_EQ(setup.openApp.getY(), 174);
    EXPECT_EQ(setup.reveal.getY(), 250);
    EXPECT_EQ(setup.openApp.getRight(), W);
    EXPECT_GE(setup.openApp.getWidth(), 66 + 44);
}

// The buttons move down by 40 for each checklist line. Five lines put the primary at 218 + 200 =
// 418 and the secondary at 422; being 40 and 32 high, they share the middle at 438.
TEST_F(SetupOverlay, PrimaryButtonSitsUnderTheChecklist)
{
    struct Case
    {
        ProductInfo product;
        int lines;
    };
    auto oneComponent = pulsar();
    // Removes the Audio Unit and the app, which leaves Download, Verify and the VST3: three lines.
    oneComponent.latest.components.removeRange(1, 2);
    const Case cases[] = {{pulsar(), 5}, {oneComponent, 3}, {pulsar(""), 0}};
    for (auto& c : cases)
    {
        auto& setup = open(c.product);
        const int W = setup.getWidth();
        ASSERT_EQ((int)setup.installLines().size(), c.lines);
        const auto text = setup.primary.getButtonText();
        // Computes the width as the layout is expected to: the text width cut to a whole number,
        // but at least 66. The 44 of padding is added afterwards, so the narrowest button is 110
        // wide.
        const int tw = juce::jmax((int)view->look().body(14.5f).getStringWidthFloat(text), 66);
        EXPECT_EQ(setup.primary.getBounds(),
                  juce::Rectangle<int>(W - tw - 44, 218 + 40 * c.lines, tw + 44, 40))
            << text;
        EXPECT_EQ(setup.secondary.getBounds(), juce::Rectangle<int>(0, 222 + 40 * c.lines, 100, 32)) << text;
    }
    EXPECT_EQ(open(pulsar()).primary.getY(), 418);
    // "Done" is narrower than the least width.
    EXPECT_EQ(open(pulsar("")).primary.getWidth(), 110);
}

TEST_F(SetupOverlay, PrimaryContinuesClosesOrTriesAgain)
{
    auto& current = open(pulsar("1.0.0", "1.0.0"));
    ASSERT_EQ(current.primary.getButtonText(), "Continue");
    current.onPrimary();
    EXPECT_EQ(current.step, SetupView::Step::ready);
    // The new step starts its own entrance, so the button is still fully transparent right after
    // the change, although open() had skipped the entrance of the install step.
    EXPECT_EQ(current.primary.getAlpha(), 0.0f);

    auto& none = open(pulsar(""));
    ASSERT_EQ(none.primary.getButtonText(), "Done");
    none.onPrimary();
    // The overlay doesn't close inside onPrimary(), so the test waits for the view to let go of
    // it. The reference must not be used after that.
    ASSERT_TRUE(waitFor([this] { return view->setupView() == nullptr; }));

    // "p" is no product of our server: the new job fails with the server's reason. No refresh
    // afterwards takes "p" off the list.
    view->library().enterPreview();
    auto& retry = open(pulsar(), failed("Broken."));
    ASSERT_EQ(retry.primary.getButtonText(), "Try again");
    retry.onPrimary();
    // Checked before any waiting: the press itself must clear the old error and put a running job
    // in place of the failed one, without the server's answer.
    EXPECT_TRUE(retry.note.isEmpty());
    ASSERT_EQ(view->library().jobs().count("p"), 1u);
    EXPECT_TRUE(job("p").running());
    EXPECT_TRUE(job("p").error.isEmpty());
    EXPECT_FALSE(retry.primary.isVisible());
    ASSERT_TRUE(waitFor([&] { return retry.noteIsError; }));
    EXPECT_FALSE(retry.note.isEmpty());
    // A different text proves that the error is from the new job and not the old note shown again.
    EXPECT_NE(retry.note, "Broken.");
    EXPECT_TRUE(retry.primary.isVisible());
    EXPECT_EQ(retry.primary.getButtonText(), "Try again");
    ASSERT_TRUE(waitFor([this] { return settled(); }));
}

// The job is given a token that the test keeps too. Cancelling through the overlay has to show on
// the test's own token, while the job's record stays until the job itself ends.
TEST_F(SetupOverlay, CancelAsksTheJobToStopAndTheOverlayStays)
{
    CancelToken stop;
    auto& setup = open(pulsar(), Job::installing(InstallStage::downloading, 0.2, stop));
    ASSERT_EQ(setup.secondary.getButtonText(), "Cancel");
    // A press on a Cancel that has just appeared is the end of a double click: it waits.
    juce::Thread::sleep(600);
    setup.onSecondary();
    EXPECT_TRUE(stop.isCancelled());
    // The condition can't come true, so this simply lets 50 ms of events through. If the press had
    // also asked the overlay to close, it would be gone by the next line.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(view->setupView(), &setup);
}

// Uses the menu entry instead of open(), so the path from the row's menu to the overlay and back
// to the list is covered.
TEST_F(SetupOverlay, TheMenuOpensItAndLaterBringsTheListBack)
{
    changeSnapshot([&](Snapshot& s) { s.products = {pulsar()}; });
    view->rebuildRows();
    auto entries = view->actions().productEntries("p");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].text, "Guided setup" + ellipsis);
    entries[0].action();

    auto* setup = view->setupView();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->productId, "p");
    EXPECT_EQ(setup->step, SetupView::Step::install);
    EXPECT_TRUE(setup->isVisible());
    EXPECT_EQ(setup->getBounds(), juce::Rectangle<int>(32, 84, 616, 560 - 84));
    // The overlay hides the whole list, rows and all.
    EXPECT_FALSE(view->productList().isVisible());

    // triggerClick() delivers the click later through the message loop, so nothing may be checked
    // before the wait.
    setup->secondary.triggerClick();
    ASSERT_TRUE(waitFor([this] { return view->setupView() == nullptr; }));
    EXPECT_TRUE(view->productList().isVisible());
    EXPECT_TRUE(row("p")->isVisible());
}

// The timer should run only while something moves or a timed change is due. animating() and
// isTimerRunning() are therefore checked apart: after an install finishes the first is false while
// the second must stay true.
TEST_F(SetupOverlay, AStillOverlayStopsItsTimerAndMovementStartsItAgain)
{
    auto& setup = open(pulsar());
    ASSERT_TRUE(waitFor([&] { return !setup.isTimerRunning(); }, 5000));
    EXPECT_FALSE(setup.animating());

    // A job under way pulses on its line.
    view->library().setJob("p", running(InstallStage::preparing));
    // setJob() alone changes the library; rebuildRows() is the step that lets the overlay notice
    // the job and start its timer again.
    view->rebuildRows();
    EXPECT_TRUE(setup.isTimerRunning());
    EXPECT_TRUE(setup.animating());
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(setup.isTimerRunning());

    // Finished: nothing moves, but the timer waits to show the ready step.
    view->previewJob("p", std::nullopt);
    setup.installFinished("p", Outcome::of(Result::ok(), false));
    EXPECT_FALSE(setup.animating());
    // 200 ms is well inside the pause before the ready step, which the install test below expects
    // to last at least 0.9 seconds.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(setup.isTimerRunning());
    EXPECT_EQ(setup.step, SetupView::Step::install);

    // The ready step glides the rail and eases its entrance in, then rests.
    ASSERT_TRUE(waitFor([&] { return setup.step == SetupView::Step::ready; }, 5000));
    EXPECT_TRUE(setup.animating());
    ASSERT_TRUE(waitFor([&] { return !setup.isTimerRunning(); }, 5000));
    EXPECT_EQ(setup.railPosition, 1.0f);
    EXPECT_EQ(setup.appear(0.24f), 1.0f);
}

// A previewed step shows its end state at once, so that pictures of it don't depend on time.
// previewStep() takes 1 for the install step and 2 for the ready step, which put the rail at 0 and
// 1.
TEST_F(SetupOverlay, APreviewIsFrozen)
{
    changeSnapshot([&](Snapshot& s) { s.products = {pulsar()}; });
    view->openSetup("p");
    auto& setup = *view->setupView();
    view->previewJob("p", running(InstallStage::downloading, 0.426));
    setup.previewStep(1, "A note.", false);
    // With a running job this call would normally start the timer, as the test above shows. In a
    // preview it must not, and the note that was passed in must survive it too.
    view->rebuildRows();
    EXPECT_FALSE(setup.isTimerRunning());
    EXPECT_EQ(setup.note, "A note.");
    // The overlay was opened a moment ago and its start was not moved back as in open(), so a full
    // value here is the work of the preview.
    EXPECT_EQ(setup.appear(0.5f), 1.0f);
    EXPECT_EQ(setup.railPosition, 0.0f);
    EXPECT_EQ(setup.secondary.getAlpha(), 1.0f);

    setup.previewStep(2, {}, false);
    EXPECT_EQ(setup.step, SetupView::Step::ready);
    EXPECT_EQ(setup.railPosition, 1.0f);
    EXPECT_FALSE(setup.isTimerRunning());
}

TEST_F(SetupOverlay, TheRailShowsTheStepInAccent)
{
    // The bar runs to (rail position + 0.55) × 150 over a line-coloured track at y 38.
    auto& setup = open(pulsar());
    setup.previewStep(1, {}, false);
    auto image = shot(setup);
    // The bar ends at 0.55 × 150 = 82.5 in the first step and at 1.55 × 150 = 232.5 in the second.
    // The samples lie a few pixels to either side, clear of the blended edge.
    EXPECT_TRUE(near(image.getPixelAt(80, 38), palette::accent));
    EXPECT_TRUE(near(image.getPixelAt(86, 38), palette::line));
    EXPECT_TRUE(near(image.getPixelAt(600, 38), palette::line));

    setup.previewStep(2, {}, false);
    image = shot(setup);
    EXPECT_TRUE(near(image.getPixelAt(230, 38), palette::accent));
    EXPECT_TRUE(near(image.getPixelAt(236, 38), palette::line));
    // The number of the current step is in accent; an earlier one in text.
    EXPECT_TRUE(anyPixel(image, {150, 0, 20, 36}, palette::accent));
    EXPECT_FALSE(anyPixel(image, {0, 0, 20, 36}, palette::accent));
    EXPECT_TRUE(anyPixel(image, {0, 0, 20, 36}, palette::text));
}

TEST_F(SetupOverlay, TheDownloadBarCoversItsShareOfTheDivider)
{
    auto& setup = open(pulsar(), running(InstallStage::downloading, 0.426));
    setup.previewStep(1, {}, false);
    auto image = shot(setup);
    // From x 28 over 0.426 of the 588 pixels after it, on row 231 (top 192 + 38.5).
    const int end = 28 + (int)(588 * 0.426); // 278.5
    EXPECT_TRUE(near(image.getPixelAt(29, 231), palette::accent));
    EXPECT_TRUE(near(image.getPixelAt(end - 1, 231), palette::accent));
    EXPECT_TRUE(near(image.getPixelAt(end + 2, 231), palette::line));
    // The pulse is on the download line; the verify line waits.
    EXPECT_TRUE(near(image.getPixelAt(12, 192 + 20), palette::accent, 24));
    EXPECT_FALSE(anyPixel(image, {0, 232, 28, 40}, palette::accent));

    // Without a measure, no bar.
    view->previewJob("p", running(InstallStage::downloading, -1.0));
    image = shot(setup);
    EXPECT_TRUE(near(image.getPixelAt(29, 231), palette::line));
}

// The checklist starts at y 192 with 40 per line. The second half keeps the installed version but
// adds a failed job, which has to take the ticks away from all five lines.
TEST_F(SetupOverlay, TicksForAFinishedInstallAndTheNoteInTheErrorColour)
{
    auto& setup = open(pulsar("1.0.0", "1.0.0"));
    setup.previewStep(1, {}, false);
    auto image = shot(setup);
    // A tick on each of the five lines; on the second-last point of the stroke.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(anyPixel(image, {11, 192 + 40 * i + 23, 3, 3}, palette::accent)) << i;

    view->previewJob("p", failed("The download broke off. Check your internet connection and try again."));
    // The note passed in is empty, so the error text found below the checklist comes from the
    // failed job.
    setup.previewStep(1, {}, false);
    image = shot(setup);
    EXPECT_FALSE(anyPixel(image, {0, 192, 28, 200}, palette::accent));
    EXPECT_TRUE(anyPixel(image, {0, 404, 300, 20}, palette::error));
}

/** A real product from our catalogue server, installed through the overlay. */
TEST_F(SetupOverlay, AnInstallThroughTheOverlayEndsOnTheReadyStep)
{
    // Two components, so the checklist has four lines with Download and Verify.
    publishProduct("tonal", {"vst3", "app"});
    view->work().refresh();
    ASSERT_TRUE(waitFor([this] { return settled() && view->library().product("tonal") != nullptr; }));

    view->openSetup("tonal");
    auto* setup = view->setupView();
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->installLines().size(), 4u);
    EXPECT_EQ(setup->primary.getButtonText(), "Install tonal");
    setup->primary.triggerClick();
    // The click arrives later, so the test waits for the job to be recorded before it looks at the
    // button.
    ASSERT_TRUE(waitFor([&] { return view->library().jobs().count("tonal") == 1; }));
    EXPECT_FALSE(setup->primary.isVisible());

    // Polling can miss the short time between the end of the install and the ready step, so either
    // state ends the wait. The checks on the install step run only if it is still showing.
    ASSERT_TRUE(waitFor([&] { return setup->finished || setup->step == SetupView::Step::ready; }));
    if (setup->step == SetupView::Step::install)
    {
        EXPECT_EQ(setup->currentStage(), 3);
        EXPECT_FALSE(setup->primary.isVisible());
        EXPECT_FALSE(setup->secondary.isVisible());
    }
    const auto finishedAt = setup->finishedAt;
    ASSERT_TRUE(waitFor([&] { return setup->step == SetupView::Step::ready; }, 5000));
    // The finished checklist has to stay in view for a moment; a jump straight to the ready step
    // would fail here.
    EXPECT_GE(secondsNow() - finishedAt, 0.9);
    EXPECT_TRUE(setup->openApp.isVisible());
    EXPECT_TRUE(setup->reveal.isVisible());
    EXPECT_EQ(setup->installedApp(), installRoot.getChildFile("app/tonal.app"));
    EXPECT_EQ(setup->installedPlugin(), installRoot.getChildFile("vst3/tonal.vst3"));

    // On the ready step the primary button is "Done", which closes the overlay.
    setup->primary.triggerClick();
    ASSERT_TRUE(waitFor([this] { return view->setupView() == nullptr; }));
    ASSERT_TRUE(waitFor([this] { return settled(); }));
    EXPECT_TRUE(row("tonal")->isVisible());
    EXPECT_EQ(view->library().product("tonal")->installedVersion, "1.0.0");
}
} // namespace
} // namespace lumaret::test

namespace lumaret::test
{
namespace
{
// The unnamed namespace opened again here is the same one as above, so the fixture is still in
// reach. Notes have to fit between the status line, which ends at 164, and the checklist, which
// starts at 192, without pushing anything down.
TEST_F(SetupOverlay, ReleaseNotesShowUnderTheStatusLineWithoutMovingTheChecklist)
{
    // Whether anything is drawn in the notes' band, under the status line (140 to 164).
    const auto drawnUnderStatus = [](const juce::Image& image)
    {
        // Samples the rows 168 to 183, a few pixels clear of both neighbours. One pixel brighter
        // than the dark background is enough to count as text.
        for (int y = 168; y < 184; ++y)
            for (int x = 0; x < 300; ++x)
                if (image.getPixelAt(x, y).getBrightness() > 0.2f)
                    return true;
        return false;
    };
    // The control: without notes the band must be empty, or the check below would prove nothing.
    EXPECT_FALSE(drawnUnderStatus(shot(open(pulsar()))));

    auto withNotes = pulsar();
    withNotes.latest.notes = "  Faster start and new presets.\n";
    auto& setup = open(withNotes);
    EXPECT_TRUE(drawnUnderStatus(shot(setup)));
    EXPECT_EQ(setup.primary.getY(), 418) << "the first line of notes takes the gap under the status";
    // Each line of notes is 20 high. At the overlay's real height of 476 only one fits beside five
    // checklist lines; at 800 there is room for 60, and without notes the area has no height at
    // all.
    EXPECT_EQ(setuplayout::install({0, 0, 616, 476}, 5, true).notes.getHeight(), 20);
    EXPECT_EQ(setuplayout::install({0, 0, 616, 800}, 5, true).notes.getHeight(), 60) << "room for three";
    EXPECT_EQ(setuplayout::install({0, 0, 616, 800}, 5, false).notes.getHeight(), 0);
    bool read = false;
    for (auto* readOut : setup.readOuts())
        read = read || readOut->getDescription().contains("Faster start and new presets.");
    EXPECT_TRUE(read) << "a screen reader hears the notes with the status";
}

// A format that is turned off loses its line even though the release contains it. The other lines
// keep their order.
TEST_F(SetupOverlay, TheChecklistListsOnlyTheChosenFormats)
{
    // This is a copy, so the choice has no effect until setFormats() hands it back, which has to
    // happen before the overlay's lines are read.
    auto formats = view->library().formats();
    formats.choose("au", false);
    view->library().setFormats(formats);
    auto& setup = open(pulsar());
    StringArray labels;
    for (auto& line : setup.installLines())
        labels.add(line.label);
    EXPECT_EQ(labels, StringArray({"Download", "Verify", "VST3 plugin", "Standalone app"}));
}
} // namespace
} // namespace lumaret::test
