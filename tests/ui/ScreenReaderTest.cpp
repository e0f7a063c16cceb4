/*
 * Checks what a screen reader gets from the view: the accessibility tree as text, and the
 * announcements made when a job ends or the connection changes. walk() turns handlers into
 * indented lines through describe(), so a test can compare a whole tree, or look for one line, by
 * plain string equality. The fixture hosts the view on a focused stage; a test then puts it in
 * some state (products, jobs, a setup step, a question, a menu) and reads the lines. Alerts and
 * menus are not read through the view's own tree, so their tests first wait for the window and
 * walk that one. The last two tests drive real jobs and refreshes and compare what was said, in
 * order.
 */
#include "ViewFixture.h"

#include "ui/Announcer.h"
#include "ui/ProductText.h"
#include "ui/SetupView.h"

namespace lumaret::test
{
namespace
{
using text::ellipsis;
// The header's "•••", read before the list wherever the view shows it.
const String headerMore = "button \"More options for Lumaret\" help=Plug-in formats, log and version";

/** One element of the accessibility tree as a screen reader gets it, written on one line:
    `role "title" "description" value=… help=… [focused]`, indented by its depth. */
String describe(const juce::AccessibilityHandler& handler)
{
    static const std::map<juce::AccessibilityRole, String> roles{
        {juce::AccessibilityRole::button, "button"},       {juce::AccessibilityRole::group, "group"},
        {juce::AccessibilityRole::staticText, "text"},     {juce::AccessibilityRole::label, "label"},
        {juce::AccessibilityRole::listItem, "listItem"},   {juce::AccessibilityRole::editableText, "field"},
        {juce::AccessibilityRole::dialogWindow, "dialog"}, {juce::AccessibilityRole::popupMenu, "menu"},
        {juce::AccessibilityRole::menuItem, "menuItem"},   {juce::AccessibilityRole::list, "list"},
    };
    const auto found = roles.find(handler.getRole());
    // A role outside the table is written as its number, so the element still takes up a line and
    // a comparison fails visibly instead of missing it.
    String line = found != roles.end() ? found->second : "role" + String((int)handler.getRole());
    line << " \"" << handler.getTitle() << "\"";
    if (handler.getDescription().isNotEmpty())
        line << " \"" << handler.getDescription() << "\"";
    // A value is written only where it adds something: not for buttons, not when empty and not
    // when it merely repeats the title. A downloading row thus ends in "value=43%".
    if (auto* value = handler.getValueInterface();
        value != nullptr && handler.getRole() != juce::AccessibilityRole::button)
        if (value->getCurrentValueAsString().isNotEmpty() &&
            value->getCurrentValueAsString() != handler.getTitle())
            line << " value=" << value->getCurrentValueAsString();
    if (handler.getHelp().isNotEmpty())
        line << " help=" << handler.getHelp();
    if (handler.getCurrentState().isFocused())
        line << " [focused]";
    return line;
}

/** The tree under `root` as the platform walks it, one element a line, children indented. */
StringArray walk(juce::AccessibilityHandler& root, int depth = 0)
{
    // The root itself gets no line; its direct children stand at depth 0, without indent. A test
    // that cares about the root's title or role has to ask its handler.
    StringArray lines;
    for (auto* child : root.getChildren())
    {
        // The parent's line goes in before those of its children, so the list keeps reading order
        // and the indent alone shows the nesting.
        lines.add(String::repeatedString("  ", depth) + describe(*child));
        lines.addArray(walk(*child, depth + 1));
    }
    return lines;
}

ProductInfo named(const String& name, const String& latest, const String& installed)
{
    // The lower-cased name is passed on first and the display name set afterwards: "Aurora" is
    // reached as "aurora" by setJob() and row(), yet read out with its capital.
    auto p = productInfo(name.toLowerCase(), latest, installed);
    p.name = name;
    return p;
}

class ScreenReader : public ViewFixture
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before a stage exists. TearDown still runs then, and
        // resetting the null pointer does nothing.
        if (!haveDisplay())
            GTEST_SKIP() << "no display";
        openView();
        stage = std::make_unique<Stage>(view->look(), *view, 680, 560);
        ASSERT_TRUE(stage->focusSubject());
    }

    void TearDown() override { stage.reset(); }

    StringArray tree() { return walk(*view->getAccessibilityHandler()); }

    std::unique_ptr<Stage> stage;
};
} // namespace

TEST_F(ScreenReader, ReadsEachRowAsAGroupNamedAfterItsProduct)
{
    // The expected lines start at the row's group, as if it stood at depth 0; the loop below
    // shifts them under the list. An empty job means that the row shows only the product's own
    // state.
    struct Case
    {
        const char* name;
        ProductInfo product;
        std::optional<Job> job;
        StringArray lines;
    };
    // The fraction 0.426 is read as a rounded 43%. The buttons follow the state: a running install
    // offers only Cancel, a failed one brings Install and the menu back, and an uninstall has no
    // button at all.
    const Case cases[] = {
        {"ready to install",
         named("Aurora", "1.2.0", ""),
         {},
         {"group \"Aurora\" \"Version 1.2.0 is ready to install.\"", "  button \"Install Aurora\"",
          "  button \"More options for Aurora\" help=More"}},
        {"update ready",
         named("Aurora", "1.2.0", "1.1.0"),
         {},
         {"group \"Aurora\" \"Version 1.1.0 installed. Version 1.2.0 is ready.\"",
          "  button \"Update Aurora\"", "  button \"More options for Aurora\" help=More"}},
        {"up to date",
         named("Aurora", "1.2.0", "1.2.0"),
         {},
         {"group \"Aurora\" \"Version 1.2.0 installed and up to date.\"",
          "  button \"More options for Aurora\" help=More"}},
        {"downloading",
         named("Aurora", "1.2.0", ""),
         Job::installing(InstallStage::downloading, 0.426),
         {"group \"Aurora\" \"Downloading 43%\" value=43%", "  button \"Cancel Aurora\""}},
        {"checking",
         named("Aurora", "1.2.0", ""),
         Job::installing(InstallStage::checking),
         {"group \"Aurora\" \"Checking" + ellipsis + "\"", "  button \"Cancel Aurora\""}},
        {"failed",
         named("Aurora", "1.2.0", ""),
         Job::failed("The download was damaged on the way. Try again."),
         {"group \"Aurora\" \"The download was damaged on the way. Try again.\"",
          "  button \"Install Aurora\"", "  button \"More options for Aurora\" help=More"}},
        {"uninstalling",
         named("Aurora", "1.2.0", "1.2.0"),
         Job::uninstalling(),
         {"group \"Aurora\" \"Uninstalling" + ellipsis + "\""}},
    };
    for (auto& c : cases)
    {
        // One view serves all the cases, so the job of the case before has to go first; otherwise
        // a case without a job would be read with the old one.
        view->library().clearJobs();
        if (c.job)
            view->library().setJob("aurora", *c.job);
        show({c.product});
        // The separator puts two spaces before each line after the first, and the literal does so
        // for the first. A button written with two spaces therefore ends up with four, its depth
        // under list and group.
        EXPECT_EQ(tree().joinIntoString("\n"),
                  headerMore + "\nlist \"Products\"\n  " + c.lines.joinIntoString("\n  "))
            << c.name;
    }
}

TEST_F(ScreenReader, ReadsTheHeaderThenTheRowsInTheOrderTabTakes)
{
    std::vector<ProductInfo> products;
    // Nine products, each with a newer version, give the "Update all (9)" expected below. With a
    // single product, as in the test above, neither that button nor the search field is in the
    // tree.
    for (auto* name : {"Aurora", "Brume", "Cirrus", "Dune", "Echos", "Field", "Grain", "Halo", "Nordlys"})
        products.push_back(named(name, "2.0.0", "1.0.0"));
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.1.0"; });
    show(products);

    const auto lines = tree();
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "field \"Find a product\" help=Lists only the products whose name holds what you "
                        "type; Escape clears it.");
    EXPECT_EQ(lines[1], "button \"Update all (9)\" help=Updates every product that has a newer version");
    EXPECT_EQ(lines[2], "button \"Update Lumaret to 1.1.0\"");
    EXPECT_EQ(lines[3], headerMore);
    EXPECT_EQ(lines[4], "list \"Products\"");
    EXPECT_EQ(lines[5], "  group \"Aurora\" \"Version 1.0.0 installed. Version 2.0.0 is ready.\"");
    EXPECT_EQ(lines[6], "    button \"Update Aurora\"");

    // Tab reaches the same controls in the same order.
    StringArray read, tabbed;
    // Keeps only the title, the text between the first pair of quotes: an indented "button" line
    // for "Update Aurora" gives Update Aurora. Help text and a focus mark come later in the line
    // and drop out. Lists and groups are left out because Tab does not stop at them.
    for (auto& line : lines)
        if (line.trim().startsWith("button") || line.startsWith("field"))
            read.add(line.trim()
                         .fromFirstOccurrenceOf("\"", false, false)
                         .upToFirstOccurrenceOf("\"", false, false));
    // Starts at the search field, the first line read, and asks the traverser for each next stop
    // without moving the real focus. Seven stops cover the field, three header buttons, both of
    // Aurora's buttons and the first of Brume's, so the step from one row to the next is checked
    // too.
    juce::Component* focused = &view->header().search;
    for (int i = 0; i < 7; ++i)
    {
        tabbed.add(focused->getAccessibilityHandler()->getTitle());
        focused = focused->createKeyboardFocusTraverser()->getNextComponent(focused);
        // The next round dereferences this pointer, so the test has to stop here if the traverser
        // finds nothing.
        ASSERT_NE(focused, nullptr) << i;
    }
    // The tree holds the buttons of later rows as well; cut to the seven stops taken above. The
    // count reaches past the end, which JUCE clamps.
    read.removeRange(7, read.size());
    EXPECT_EQ(tabbed, read);
}

TEST_F(ScreenReader, ReadsWhatTheHeaderPaints)
{
    // No server is expected to answer here, so the view opens offline and its header has the note
    // to show.
    openView("http://127.0.0.1:9");
    stage = std::make_unique<Stage>(view->look(), *view, 680, 560);
    ASSERT_TRUE(stage->focusSubject());
    // tree() leaves out the view itself, so its title is asked for directly.
    EXPECT_EQ(view->getAccessibilityHandler()->getTitle(), "Lumaret");
    EXPECT_TRUE(tree().contains("text \"Offline. Showing what's installed on this computer.\""))
        << tree().joinIntoString("\n");
}

TEST_F(ScreenReader, ReadsEveryPartOfTheGuidedSetup)
{
    auto aurora = named("Aurora", "1.2.0", "");
    // Read below as "3.4 MB": 3400000 bytes divided by a million, not by 1024 twice.
    aurora.latest.size = 3400000;
    aurora.latest.components.add(component("vst3", "Aurora.vst3"));
    aurora.latest.components.add(component("app", "Aurora.app"));
    // A job at the checking stage puts the list midway: the download is done, verifying is in
    // progress and both components are still to do.
    view->previewSetup(1, aurora, Job::installing(InstallStage::checking), {}, false);

    const auto lines = tree();
    // Walked from the setup view, so its own group line is missing here; that one is looked for in
    // the whole view's tree. contains() compares whole lines, so the group must also stand there
    // without indent, as a direct child of the view.
    const auto setupLines = walk(*view->setupView()->getAccessibilityHandler());
    EXPECT_TRUE(lines.contains("group \"Guided setup for Aurora\"")) << lines.joinIntoString("\n");
    // The details of the two components come from installLines(), at 2 and 3 after Download and
    // Verify. This checks that they are read aloud, not how they are worded.
    EXPECT_EQ(setupLines.joinIntoString("\n"),
              StringArray(std::initializer_list<String>{
                              "text \"Step 1 of 2: Install\"", "label \"Aurora\" \"Version 1.2.0.\"",
                              "listItem \"Download\" \"3.4 MB\" value=Done",
                              "listItem \"Verify\" \"Checksum and Apple signature\" value=In progress",
                              "listItem \"VST3 plugin\" \"" + view->setupView()->installLines()[2].detail +
                                  "\" value=To do",
                              "listItem \"Standalone app\" \"" + view->setupView()->installLines()[3].detail +
                                  "\" value=To do",
                              "button \"Cancel\""})
                  .joinIntoString("\n"));

    view->previewSetup(1, aurora, Job::failed("The download was damaged on the way. Try again."),
                       "The download was damaged on the way. Try again.", true);
    EXPECT_TRUE(walk(*view->setupView()->getAccessibilityHandler())
                    .contains("text \"The download was damaged on the way. Try again.\""));
    EXPECT_TRUE(walk(*view->setupView()->getAccessibilityHandler()).contains("button \"Try again\""));
}

TEST_F(ScreenReader, ReadsTheReadyStepWithItsCards)
{
    auto aurora = named("Aurora", "1.2.0", "1.2.0");
    aurora.latest.components.add(component("vst3", "Aurora.vst3"));
    aurora.latest.components.add(component("app", "Aurora.app"));
    // createDirectory() also makes the missing parent folder, and its result converts to true only
    // on success.
    ASSERT_TRUE(installRoot.getChildFile("vst3/Aurora.vst3").createDirectory());
    ASSERT_TRUE(installRoot.getChildFile("app/Aurora.app").createDirectory());
    view->previewSetup(2, aurora, std::nullopt, {}, false);

    // Each card's button follows its group at the same depth, not inside it, so the order of the
    // lines is what ties the two together.
    EXPECT_EQ(
        walk(*view->setupView()->getAccessibilityHandler()).joinIntoString("\n"),
        StringArray(std::initializer_list<String>{
                        "text \"Step 2 of 2: Play\"",
                        "label \"Aurora is ready.\" \"Two ways to use it.\"",
                        "group \"On its own\" \"Open the app, drag in a track and pick a venue.\"",
                        "button \"Open Aurora\"",
                        "group \"In your DAW\" \"Rescan your plugins, then put Aurora on your master bus.\"",
                        "button \"Show in Finder\"",
                        "button \"Done\"",
                    })
            .joinIntoString("\n"));
}

TEST_F(ScreenReader, ReadsTheReadyStepsHeadingAsPainted)
{
    // A plug-in alone: only the DAW's card, and the line over it says so aloud as on screen.
    auto aurora = named("Aurora", "1.2.0", "1.2.0");
    aurora.latest.components.add(component("vst3", "Aurora.vst3"));
    ASSERT_TRUE(installRoot.getChildFile("vst3/Aurora.vst3").createDirectory());
    view->previewSetup(2, aurora, std::nullopt, {}, false);

    const auto read = walk(*view->setupView()->getAccessibilityHandler());
    EXPECT_TRUE(read.contains("label \"Aurora is ready.\" \"Use it in your DAW.\""))
        << read.joinIntoString("\n");
    // Whole lines are compared, so this text has to stay the same as the card's line in the test
    // above; with other wording the check would hold whether or not the card is there.
    EXPECT_FALSE(read.contains("group \"On its own\" \"Open the app, drag in a track and pick a venue.\""));
}

TEST_F(ScreenReader, ReadsAQuestionInFullWithItsAnswers)
{
    AlertPrompter prompter;
    bool answered = false;
    prompter.ask(
        *view,
        {"Uninstall Aurora?", "This removes Aurora from this computer.", "Uninstall", "Keep", {}, true},
        [&answered](Answer) { answered = true; });
    juce::Component* alert = nullptr;
    // The alert may come up only once messages are dispatched, so this runs the loop until a modal
    // component exists and has a handler to walk.
    ASSERT_TRUE(runUntil(
        [&alert]
        {
            alert = juce::Component::getCurrentlyModalComponent();
            return alert != nullptr && alert->getAccessibilityHandler() != nullptr;
        }));
    auto* handler = alert->getAccessibilityHandler();
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::dialogWindow);
    auto lines = walk(*handler);
    // Which answer holds the focus is the question's own business.
    for (auto& line : lines)
        line = line.replace(" [focused]", "");
    // Title and message are read as one label, joined by a full stop and a space; after a title
    // that ends in a question mark this gives "?.".
    EXPECT_TRUE(lines.contains("label \"Uninstall Aurora?. This removes Aurora from this computer.\""))
        << lines.joinIntoString("\n");
    EXPECT_TRUE(lines.contains("button \"Uninstall\"")) << lines.joinIntoString("\n");
    EXPECT_TRUE(lines.contains("button \"Keep\"")) << lines.joinIntoString("\n");
    // Closes the alert without pressing either button. The callback writes to a local variable, so
    // the test waits for it before that variable goes out of scope.
    alert->exitModalState(0);
    ASSERT_TRUE(runUntil([&answered] { return answered; }));
}

TEST_F(ScreenReader, ReadsAProductMenuEntryByEntry)
{
    const auto plugin = temp / "plugins/aurora.vst3";
    plugin.createDirectory();
    auto aurora = named("Aurora", "1.2.0", "1.2.0");
    aurora.paths = {plugin.getFullPathName()};
    aurora.managed = true;
    show({aurora});
    // triggerClick() only posts the click; the menu opens later, from the message loop that
    // runUntil() turns.
    row("aurora")->more.triggerClick();

    juce::AccessibilityHandler* menu = nullptr;
    ASSERT_TRUE(runUntil(
        [&menu]
        {
            // The menu is a desktop window of its own, outside the view's tree, so it is found by
            // its role among the desktop's components.
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* handler = desktop.getComponent(i)->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu)
                    menu = handler;
            return menu != nullptr;
        }));
    StringArray entries;
    for (auto& line : walk(*menu))
        entries.add(line.replace(" [focused]", ""));
    EXPECT_EQ(entries, StringArray(std::initializer_list<String>{
                           "menuItem \"Guided setup" + ellipsis + "\"", "menuItem \"Show in Finder\"",
                           "menuItem \"Reinstall\"", "menuItem \"Check installation\"",
                           "menuItem \"Uninstall" + ellipsis + "\""}))
        << entries.joinIntoString("\n");
    // An open menu would outlive this test and could be found by a later one.
    juce::PopupMenu::dismissAllActiveMenus();
}

// Takes one product through four endings: installed, cancelled, uninstalled and failed. The whole
// list is compared at the end, so an extra announcement, such as one for progress, would fail the
// test as surely as a missing one.
TEST_F(ScreenReader, AnnouncesTheEndOfEachJob)
{
    publishProduct("nova", {"vst3"});
    openView();
    Announcements announcements;

    view->work().install("nova");
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    // Cancelled at once, with no wait in between, so that the second install cannot finish first.
    // The copy from the first install stays, which gives the uninstall below something to remove.
    view->work().install("nova");
    view->work().cancel("nova");
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));

    view->actions().uninstall("nova");
    // Uninstalling asks first; the fixture keeps the question, and nothing is removed until it is
    // answered with true.
    ASSERT_EQ(questions->size(), 1u);
    questions->front().answer(true);
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));

    // The server's package no longer matches what the library says of it.
    catalogue.getChildFile("packages/nova.zip").replaceWithText("damaged");
    view->work().install("nova");
    // A failed job stays in the library with its error, so waiting for an empty job list, as
    // above, would never end. The error is then read from that job for the expected text.
    ASSERT_TRUE(waitFor([this] { return settled() && !job("nova").running(); }));

    EXPECT_EQ(announcements.said,
              StringArray(std::initializer_list<String>{"nova installed.", "Installing nova was cancelled.",
                                                        "nova uninstalled.", "nova: " + job("nova").error}))
        << announcements.said.joinIntoString(" | ");
}

TEST_F(ScreenReader, AnnouncesTheListGoingOfflineAndOnline)
{
    // A server that answers the library request only while `up`.
    std::atomic<bool> up{true};
    // The handler runs on the server's thread while the test flips the flag, hence the atomic. The
    // flag is declared before the server so that it outlives it.
    TestServer flaky(
        [&up](httplib::Server& s)
        {
            s.Post("/v1/library",
                   [&up](const httplib::Request&, httplib::Response& res)
                   {
                       res.status = up ? 200 : 503;
                       res.set_content(up ? R"({"products": [], "app": {}})" : R"({"message": "Down."})",
                                       "application/json");
                   });
        });
    stage.reset();
    openView(flaky.baseUrl());
    // The list must be online to begin with, or the first failed refresh would be no change to
    // announce.
    ASSERT_TRUE(view->library().online());
    // Listens only from here on, so nothing said while the view opened is counted.
    Announcements announcements;
    up = false;
    view->work().refresh();
    // Waits for the new state as well as the end of the refresh, so that each change has happened
    // before the flag flips again.
    ASSERT_TRUE(waitFor([this] { return !view->library().refreshing() && !view->library().online(); }));
    up = true;
    view->work().refresh();
    ASSERT_TRUE(waitFor([this] { return !view->library().refreshing() && view->library().online(); }));
    EXPECT_EQ(announcements.said,
              StringArray(std::initializer_list<String>{text::offlineNote(false), "Back online."}));
}
} // namespace lumaret::test
