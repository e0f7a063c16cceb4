/*
 * Paints the list, header, setup, formats panel, menus and questions in a tight space, once for
 * each language, and fails with the texts that didn't fit and the parts that overlap. A test first
 * brings the view into a state with long names and numbers, then makes a Cuts and takes a
 * snapshot. The snapshot runs the paint code, typeset::draw reports what it had to cut to the
 * catcher, and the collected list must be empty. The language is set for the whole program, so the
 * fixture sets it before opening the view and puts English back afterwards.
 */
#include "Speaking.h"
#include "Stage.h"
#include "ViewFixture.h"

#include "ui/FormatsPanel.h"
#include "ui/ProductMenu.h"
#include "ui/ProductText.h"
#include "ui/SetupView.h"
#include "ui/WindowText.h"
#include "ui/text/Typeset.h"

// Every screen at the narrowest window, in every language: no text drawn cut, clipped, squeezed or
// out of its box (typeset::draw tells what it couldn't fit), and no two parts over each other.
namespace lumaret::test
{
namespace
{
using words::Language;

// Width and height the view gets before each test; the menus' and questions' stages use them too.
constexpr int narrowest = 560, lowest = 500;

/** Every text drawn while it lives that did not fit its box, as "text" in its box. */
struct Cuts
{
    // The catcher holds a pointer to this object. That is why the destructor must clear it and why
    // the object can't be copied: a catcher left behind would write into an object that is gone.
    Cuts()
    {
        // The same text in the same box is listed once, however often it is painted.
        typeset::setCutCatcher([this](const String& text, juce::Rectangle<float> area)
                               { found.addIfNotAlreadyThere("\"" + text + "\" in " + area.toString()); });
    }
    ~Cuts() { typeset::setCutCatcher({}); }
    Cuts(const Cuts&) = delete;
    Cuts& operator=(const Cuts&) = delete;

    // Empty when everything fitted, so comparing it with \"\" prints the offending texts when a
    // test fails.
    String list() const { return found.joinIntoString("\n"); }

    StringArray found;
};

/** The visible ones among these, in pairs that overlap, as "a / b". */
String overlapping(const std::vector<std::pair<String, juce::Rectangle<int>>>& parts)
{
    StringArray pairs;
    // Starting j after i takes each pair once and never compares a part with itself. Parts that
    // only touch don't count: 0 to 10 and 10 to 20 share no pixel.
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j)
            if (!parts[i].second.isEmpty() && parts[i].second.intersects(parts[j].second))
                pairs.add(parts[i].first + " " + parts[i].second.toString() + " / " + parts[j].first + " " +
                          parts[j].second.toString());
    return pairs.joinIntoString("\n");
}

// Names as long as a maker plausibly gives them.
const String longName = "Harmonic Resonator Pro";

// Each test runs once per language, which it gets as its parameter.
class EveryScreen : public ViewFixture, public testing::WithParamInterface<Language>
{
protected:
    // The language comes first, so that words made while the view opens are already in it.
    void SetUp() override
    {
        words::use(GetParam());
        openView();
        view->setSize(narrowest, lowest);
    }
    // The tests elsewhere that compare English sentences would otherwise run in whichever language
    // came last.
    void TearDown() override { words::use(Language::english); }

    // Works on its own copy and adds to the components already there. An empty list of kinds
    // therefore just returns a copy, which the setup test uses.
    static ProductInfo withKinds(ProductInfo p, const StringArray& kinds)
    {
        for (auto& kind : kinds)
            p.latest.components.add(component(kind, p.name + "." + kind));
        return p;
    }

    /** The view drawn as the window shows it; what it couldn't fit is in `cuts`. */
    juce::Image render(Cuts&) { return view->createComponentSnapshot(view->getLocalBounds(), true, 1.0f); }

    /** Products in every state a row has, named at length. */
    static std::vector<ProductInfo> everyRow()
    {
        // The versions make the states: a release not installed, a newer one than installed, the
        // same one, and no release at all. The two-digit parts make the version texts long.
        std::vector<ProductInfo> products{
            productInfo("ready", "12.10.10", ""), productInfo("update", "12.10.10", "12.9.10"),
            productInfo("current", "12.10.10", "12.10.10"), productInfo("unreleased", "", "")};
        // All five kinds, for the longest line of components a row can have here.
        for (auto& p : products)
            p = withKinds(p, {"vst3", "au", "clap", "aax", "app"});
        return products;
    }
};

TEST_P(EveryScreen, TheListInEveryRowState)
{
    auto products = everyRow();
    // Three more products, each with an update waiting, to carry the running, uninstalling and
    // failed jobs set below.
    for (int i = 0; i < 3; ++i)
        products.push_back(productInfo("job" + String(i), "12.10.10", "12.9.10"));
    show(products);
    view->library().setJob("job0", Job::installing(InstallStage::downloading, 0.999));
    view->library().setJob("job1", Job::uninstalling());
    view->library().setJob("job2", Job::failed("The download was cut off. Try again."));
    // Seven rows don't fit in a height of 500. What lies outside the view isn't painted and so
    // couldn't be reported, hence the extra height.
    view->setSize(narrowest, 1200);
    Cuts cuts;
    render(cuts);
    EXPECT_EQ(cuts.list(), "");
}

TEST_P(EveryScreen, TheHeaderInEveryState)
{
    struct Case
    {
        const char* name;
        std::function<void()> state;
    };
    // The states are functions because they act on the one view, in this order, right before it is
    // drawn.
    const Case cases[] = {
        {"updates, the manager's own and the search",
         [this]
         {
             std::vector<ProductInfo> products;
             // All twelve have 1.0.0 installed and 1.1.0 released, which gives the header a
             // two-digit number of updates.
             for (int i = 0; i < 12; ++i)
                 products.push_back(productInfo("p" + String(i), "1.1.0", "1.0.0"));
             changeSnapshot(
                 [&](Snapshot& s)
                 {
                     s.products = products;
                     s.updateVersion = "10.10.10";
                 });
         }},
        {"the manager updating itself", [this] { view->library().setSelfUpdate(true, 0.99); }},
        {"offline",
         [this]
         {
             changeSnapshot(
                 [](Snapshot& s)
                 {
                     // Offline nothing is known of the manager's own update.
                     s.updateVersion = {};
                     s.online = false;
                     s.error = "The server can't be reached.";
                 });
         }},
        {"an answer that couldn't be read",
         [this]
         {
             changeSnapshot(
                 [](Snapshot& s)
                 {
                     s.updateVersion = {};
                     s.online = false;
                     s.unreadable = true;
                     s.error = "unreadable";
                 });
         }},
        {"a server that didn't answer in time",
         [this]
         {
             changeSnapshot(
                 [](Snapshot& s)
                 {
                     s.updateVersion = {};
                     s.online = false;
                     s.unanswered = true;
                     s.error = "unanswered";
                 });
         }},
    };
    for (const auto& c : cases)
    {
        // Only one case turns the manager's own update on. Ending it here keeps it out of the
        // cases that follow.
        view->library().setSelfUpdate(false, 0.0);
        c.state();
        view->rebuildRows();
        Cuts cuts;
        render(cuts);
        EXPECT_EQ(cuts.list(), "") << c.name;

        auto& header = view->header();
        // The wordmark isn't among the children looked at below, so its box is worked out from the
        // width of its letters, rounded up so that a part of a pixel counts as taken.
        const int wordmarkRight =
            Header::margin + (int)std::ceil(view->look().display(26.0f).getStringWidthFloat("LUMARET"));
        std::vector<std::pair<String, juce::Rectangle<int>>> parts{
            {"wordmark", {Header::margin, 0, wordmarkRight - Header::margin, Header::height}}};
        // Hidden children and those without width are left out, since they can't cover anything.
        for (auto* child : header.getChildren())
            if (child->isVisible() && child->getWidth() > 0)
            {
                parts.push_back({child->getTitle().isNotEmpty() ? child->getTitle() : child->getName(),
                                 child->getBounds()});
                // Trimming one less than the margin lets a child reach one pixel into the right
                // margin, and no further.
                EXPECT_TRUE(
                    header.getLocalBounds().withTrimmedRight(Header::margin - 1).contains(child->getBounds()))
                    << c.name << ": " << parts.back().first << " at " << child->getBounds().toString();
            }
        EXPECT_EQ(overlapping(parts), "") << c.name;
        if (header.search.isVisible())
        {
            // Its words when empty fit it too.
            EXPECT_LE(typeset::width(header.search.getFont(), header.search.getTextToShowWhenEmpty()),
                      (float)header.search.getWidth())
                << c.name;
        }
    }
}

TEST_P(EveryScreen, TheWordsWhileTheListIsFirstCheckedAndWhenNothingMatches)
{
    {
        // Before the first answer the view says it is checking.
        MainView first(*session);
        first.setSize(narrowest, lowest);
        // Makes sure that this view really has no answer yet; with a loaded library the snapshot
        // would show another screen and prove nothing about these words.
        ASSERT_FALSE(first.library().loaded());
        Cuts cuts;
        first.createComponentSnapshot(first.getLocalBounds(), true, 1.0f);
        EXPECT_EQ(cuts.list(), "");
    }
    std::vector<ProductInfo> products;
    for (int i = 0; i < 12; ++i)
        products.push_back(productInfo("p" + String(i), "1.1.0", ""));
    show(products);
    // The second argument asks for the change to be announced, and the loop then runs for 20 ms so
    // that the filter can act on it. None of the names p0 to p11 matches.
    view->header().search.setText("Harmonic Resonator Pro", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // If a row were left, the message about no match wouldn't be on screen to be measured.
    ASSERT_EQ(view->productList().size(), 0);
    Cuts cuts;
    render(cuts);
    EXPECT_EQ(cuts.list(), "");
}

TEST_P(EveryScreen, EverySetupStep)
{
    auto both = withKinds(productInfo("tonalith", "10.10.10", ""), {"vst3", "app"});
    both.name = longName;
    // The largest 32-bit signed number, a little over two billion bytes, for a long size text.
    both.latest.size = 2147483647;
    // Both start as copies of the full product and then get their components replaced, so name,
    // version and size stay the same and only the ways to use it differ.
    auto plugin = withKinds(both, {}), app = withKinds(both, {});
    plugin.latest.components = {component("vst3", "x.vst3")};
    app.latest.components = {component("app", "x.app")};
    auto installed = both;
    installed.installedVersion = both.latest.version;

    // A nearly finished download with three digits of speed and a whole day left, for a long
    // progress line.
    auto downloading = Job::installing(InstallStage::downloading, 0.999);
    downloading.bytesPerSecond = 999.0e3;
    downloading.secondsLeft = 24.0 * 3600.0;
    struct Case
    {
        const char* name;
        int step;
        ProductInfo product;
        std::optional<Job> job;
        String message;
        bool error;
    };
    // Step 1 is the install in its stages, step 2 the product ready for use. The ready cases set
    // the installed version to the release's own, because step 2 speaks of a product that is in
    // place.
    const Case cases[] = {
        {"install", 1, both, {}, {}, false},
        {"preparing", 1, both, Job::installing(InstallStage::preparing), {}, false},
        {"downloading", 1, both, downloading, {}, false},
        {"checking", 1, both, Job::installing(InstallStage::checking, 0.5), {}, false},
        {"installing", 1, both, Job::installing(InstallStage::installing, 0.5), {}, false},
        {"failed", 1, both, Job::failed("The download was cut off. Try again."),
         "The download was cut off. Try again.", true},
        {"ready, both ways", 2, installed, {}, {}, false},
        {"ready, a plug-in",
         2,
         [&]
         {
             auto p = plugin;
             p.installedVersion = p.latest.version;
             return p;
         }(),
         {},
         {},
         false},
        {"ready, an app",
         2,
         [&]
         {
             auto p = app;
             p.installedVersion = p.latest.version;
             return p;
         }(),
         {},
         {},
         false},
    };
    // Where the product goes, as short as the Mac's own folders (the test's temporary folder is long).
    const ScopedEnv root("LUMARET_INSTALL_ROOT", String("/Library"));
    for (const auto& c : cases)
    {
        view->previewSetup(c.step, c.product, c.job, c.message, c.error);
        ASSERT_NE(view->setupView(), nullptr);
        // Moves the step's start five seconds into the past, so that the picture shows the step as
        // it stands after that time and not in its first moment. The counter gives milliseconds
        // and the field takes seconds.
        view->setupView()->stepStartedAt = juce::Time::getMillisecondCounterHiRes() / 1000.0 - 5.0;
        Cuts cuts;
        render(cuts);
        EXPECT_EQ(cuts.list(), "") << c.name;
    }
}

TEST_P(EveryScreen, TheFormatsPanel)
{
    view->showFormats();
    ASSERT_NE(view->formatsPanel(), nullptr);
    Cuts cuts;
    render(cuts);
    EXPECT_EQ(cuts.list(), "");
    auto& panel = *view->formatsPanel();
    std::vector<std::pair<String, juce::Rectangle<int>>> parts;
    // The children are taken without asking whether they are visible; one with an empty box drops
    // out in the comparison.
    for (auto* child : panel.getChildren())
        parts.push_back({child->getTitle(), child->getBounds()});
    EXPECT_EQ(overlapping(parts), "");
}

// The menus size themselves to their entries: the longest a product's menu and the header's menu
// hold, laid out by the framework with our look inside the narrowest window.
TEST_P(EveryScreen, TheMenus)
{
    // An installed product with an update and an app path, to which the next lines add notes, an
    // unchosen format, a kept version and a finished check with something amiss. Together they
    // bring up as many entries as possible.
    auto p = withKinds(productInfo("p", "10.10.10", "10.9.10", {"/Applications/x.app"}, true), {"vst3"});
    p.name = longName;
    p.latest.notes = "Notes";
    Settings chosen(dataDir.getChildFile("settings.json"));
    chosen.choose("vst3", false);
    flows::KeptVersionInfo kept;
    kept.version = "10.10.9";
    // 1023 GB in units of 1024, just short of the next unit, so the number keeps its four digits.
    kept.bytesOnDisk = 1023ll * 1024 * 1024 * 1024;
    const auto amiss = Job::checked("", true);
    auto entries = menu::forProduct(p, &amiss, &kept, true, &chosen, true);
    // A shorter menu would pass while leaving entries unmeasured, so the test stops if the product
    // above no longer brings them up.
    ASSERT_GE(entries.size(), 8u);
    const std::vector<std::vector<menu::Entry>> menus{entries, menu::forHeader()};

    juce::Component content;
    Stage stage(view->look(), content, narrowest, lowest);
    for (const auto& entriesOfMenu : menus)
    {
        juce::PopupMenu menu;
        menu.setLookAndFeel(&view->look());
        // Only the words matter here, so every entry gets an action that does nothing.
        for (auto& entry : entriesOfMenu)
            menu.addItem(entry.text, [] {});
        // Made before the menu is shown, so it also catches text drawn before the snapshot.
        Cuts cuts;
        menu.showMenuAsync(
            juce::PopupMenu::Options().withParentComponent(&stage).withTargetScreenArea({500, 40, 30, 30}));
        // Given a parent component, the menu opens as a child of the stage and not on the desktop.
        // Whatever child isn't the content must be its window.
        juce::Component* window = nullptr;
        for (auto* child : stage.getChildren())
            if (child != &content)
                window = child;
        ASSERT_NE(window, nullptr);
        window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
        EXPECT_EQ(cuts.list(), "");
        EXPECT_TRUE(stage.getLocalBounds().contains(window->getBounds())) << window->getBounds().toString();
        // The loop runs on after the dismissal so that this window can leave the stage. The next
        // menu opens on the same stage, and the search above must not find the old one.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
}

// Every question the window asks, with the longest plausible names, in a real alert window.
TEST_P(EveryScreen, EveryQuestion)
{
    ASSERT_TRUE(haveDisplay()) << "alert windows need a display (ctest starts one)";
    const auto remove = text::buttonText(text::Button::remove), keep = text::buttonText(text::Button::keep);
    // Four long names, so that the questions about a format list several products in one message.
    const StringArray names{longName, "Tidal Looper Studio", "Granular Cloud Machine",
                            "Nordlys Shimmer Verb"};
    const auto aax = text::kindName("aax");
    Session::DamagedFile damaged;
    damaged.kind = Session::DamagedFile::Kind::keptRecord;
    damaged.productId = "p";
    damaged.copy = File("/Users/someone/Library/Application Support/Lumaret/kept/p/kept.json.damaged");
    // Each holds a title, a message, up to three button texts and a flag. The failed update of the
    // manager itself is the one with all three buttons, the tightest fit for the check that they
    // don't overlap.
    const std::vector<Question> questions{
        {text::uninstallQuestion(longName),
         text::uninstallMessage(longName),
         text::buttonText(text::Button::uninstall),
         keep,
         {},
         true},
        {text::removeKeptQuestion(longName, "10.10.10"),
         text::removeKeptMessage(longName, "10.10.10", 1023ll * 1024 * 1024, true),
         remove,
         keep,
         {},
         true},
        {text::repairQuestion(longName),
         text::repairMessage("10.10.10", "10.9.10"),
         text::buttonText(text::Button::repair),
         text::buttonText(text::Button::cancel),
         {},
         true},
        {text::formatQuestion(aax, names.size(), false),
         text::formatMessage(aax, names, false),
         remove,
         keep,
         {},
         true},
        {text::formatQuestion(aax, names.size(), true),
         text::formatMessage(aax, names, true),
         text::buttonText(text::Button::add),
         text::buttonText(text::Button::notNow),
         {},
         false},
        {text::whatsNewEntry(longName, "10.10.10"),
         "Faster start.\nA new shimmer mode.",
         text::buttonText(text::Button::ok),
         {},
         {},
         false},
        {text::aboutTitle(),
         text::aboutMessage("10.10.10"),
         text::buttonText(text::Button::ok),
         {},
         {},
         false},
        {text::menuText(menu::Action::showLog, {}),
         text::logPlace(File("/Users/someone/Library/Logs/Lumaret/Lumaret.log")),
         text::buttonText(text::Button::ok),
         {},
         {},
         false},
        {text::damagedTitle(),
         text::damagedFileNote(damaged, longName),
         text::buttonText(text::Button::ok),
         {},
         {},
         false},
        {text::selfUpdateFailedTitle(), "The download was cut off.", text::buttonText(text::Button::download),
         text::buttonText(text::Button::notNow), text::buttonText(text::Button::tryAgain), false},
        {text::selfUpdateBlockedTitle(),
         text::selfUpdateBlockedMessage("The copy can't be replaced."),
         text::buttonText(text::Button::download),
         text::buttonText(text::Button::notNow),
         {},
         false},
    };
    juce::Component owner;
    Stage stage(view->look(), owner, narrowest, lowest);
    // Gives the owner's stage a real window, which is why the test asks for a display first.
    stage.addToDesktop(0);
    for (const auto& question : questions)
    {
        bool answered = false;
        // The prompter is a temporary and gone after this line, while the alert stays open and
        // answers later.
        AlertPrompter().ask(owner, question, [&answered](Answer) { answered = true; });
        // Index 0 is the modal component in front, here the alert just opened.
        auto* alert = dynamic_cast<juce::AlertWindow*>(
            juce::ModalComponentManager::getInstance()->getModalComponent(0));
        ASSERT_NE(alert, nullptr) << question.title;
        Cuts cuts;
        alert->createComponentSnapshot(alert->getLocalBounds(), true, 1.0f);
        EXPECT_EQ(cuts.list(), "") << question.title;
        std::vector<std::pair<String, juce::Rectangle<int>>> buttons;
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
            {
                buttons.push_back({button->getButtonText(), button->getBounds()});
                // Buttons must also keep 8 pixels away from the alert's edges, not just lie inside
                // it.
                EXPECT_TRUE(alert->getLocalBounds().reduced(8).contains(button->getBounds()))
                    << question.title << ": " << button->getButtonText();
            }
        EXPECT_EQ(overlapping(buttons), "") << question.title;
        // Closes the alert without a press. The answer comes through the message loop and writes
        // to a local of this pass, so the loop must wait for it before the variable goes out of
        // scope.
        alert->exitModalState(0);
        EXPECT_TRUE(runUntil([&answered] { return answered; }));
    }
}

// Runs the tests above for each language that everyLanguage() gives, with languageName putting the
// language in the test's name.
INSTANTIATE_TEST_SUITE_P(Shipped, EveryScreen, everyLanguage(), languageName);
} // namespace
} // namespace lumaret::test
