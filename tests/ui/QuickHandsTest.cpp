// Quick hands and the keyboard: what a fast or keyboard-only user meets in the main view.
#include "ViewFixture.h"
#include "ui/SetupView.h"

namespace lumaret::test
{
namespace
{
class QuickHands : public ViewFixture
{
protected:
    void SetUp() override { openView(); }

    /** The view at its full size, as drawn. */
    juce::Image render() { return view->createComponentSnapshot(view->getLocalBounds(), true, 1.0f); }
};

TEST_F(QuickHands, TheManagersUpdateReactsOnlyOnItsWords)
{
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.0.3"; });
    show({productInfo("a", "1.0.0", "1.0.0")});
    auto& own = view->header().updateButton;
    ASSERT_TRUE(own.isVisible());
    const float words = view->look().body(14.0f).getStringWidthFloat(own.getButtonText());
    EXPECT_LE(own.getWidth(), (int)words + 8);
    // At the right end of the header, left of the header's own "•••".
    EXPECT_EQ(own.getRight(), view->header().headerMore.getX() - 12);
    // Empty header space left of the words is not the button.
    const juce::Point<int> empty{own.getX() - 20, own.getBounds().getCentreY()};
    EXPECT_NE(view->getComponentAt(empty), &own);
}

TEST_F(QuickHands, TheManagersUpdateAndTheProductsJobsWaitForEachOther)
{
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.0.3"; });
    show({productInfo("a", "1.1.0", "1.0.0"), productInfo("b", "1.0.0", "")});

    view->library().setJob("a", Job::installing(InstallStage::downloading, 0.3));
    view->rebuildRows();
    EXPECT_FALSE(view->header().updateButton.isEnabled());
    EXPECT_TRUE(view->header().updateButton.getTooltip().isNotEmpty());
    view->selfUpdate().start();
    EXPECT_FALSE(view->library().selfUpdating());
    EXPECT_TRUE(questions->empty());
    view->library().clearJobs();

    // While the manager replaces itself (and then quits), no product's job starts.
    view->library().setSelfUpdate(true, -1.0);
    view->rebuildRows();
    EXPECT_FALSE(row("b")->action.isEnabled());
    view->work().install("b");
    view->work().updateAll();
    EXPECT_TRUE(view->library().jobs().empty());
    view->library().setSelfUpdate(false, -1.0);
    view->rebuildRows();
    EXPECT_TRUE(row("b")->action.isEnabled());
}

TEST_F(QuickHands, UninstallHappensOnlyWhenChosen)
{
    show({productInfo("a", "1.0.0", "1.0.0", {}, true)});
    view->actions().uninstall("a");
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_TRUE(questions->front().question.destructive);
    EXPECT_EQ(questions->front().question.dismiss, "Keep");
}

// The alert itself, with keys delivered as the window delivers them (to the focused button first):
// Return answers the default whichever button holds the focus, Space the focused one, Escape
// dismisses; the default is drawn filled and holds the focus as the alert opens.
TEST(AlertPrompterKeys, ReturnAnswersTheDefaultWhateverHoldsTheFocus)
{
    ASSERT_TRUE(haveDisplay()) << "no display: ctest starts a virtual one for this test";
    LumaretLook look;
    juce::Component owner;
    owner.setLookAndFeel(&look);
    owner.setSize(400, 300);
    owner.addToDesktop(0);

    struct Case
    {
        bool destructive;
        bool tabFirst; // moves the focus to the other button before the key
        int key;
        Answer expected;
    };
    const Case cases[] = {{true, false, juce::KeyPress::returnKey, Answer::dismiss},
                          {true, true, juce::KeyPress::returnKey, Answer::dismiss},
                          {true, false, juce::KeyPress::escapeKey, Answer::dismiss},
                          {true, true, juce::KeyPress::escapeKey, Answer::dismiss},
                          {true, false, juce::KeyPress::spaceKey, Answer::dismiss},
                          {true, true, juce::KeyPress::spaceKey, Answer::confirm},
                          {false, false, juce::KeyPress::returnKey, Answer::confirm},
                          {false, true, juce::KeyPress::returnKey, Answer::confirm},
                          {false, false, juce::KeyPress::escapeKey, Answer::dismiss},
                          {false, true, juce::KeyPress::spaceKey, Answer::dismiss},
                          {true, false, 'u', Answer::dismiss}};
    for (auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.destructive ? "destructive" : "plain") +
                     (c.tabFirst ? ", after Tab, " : ", ") + juce::KeyPress(c.key).getTextDescription());
        AlertPrompter prompter;
        std::optional<Answer> answer;
        prompter.ask(owner, {"Uninstall A?", "This removes A.", "Uninstall", "Keep", {}, c.destructive},
                     [&](Answer a) { answer = a; });
        auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(alert, nullptr);
        ASSERT_NE(alert->getPeer(), nullptr);
        juce::Button* confirm = nullptr;
        juce::Button* dismiss = nullptr;
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                (button->getButtonText() == "Uninstall" ? confirm : dismiss) = button;
        ASSERT_TRUE(confirm != nullptr && dismiss != nullptr);
        auto* safe = c.destructive ? dismiss : confirm;
        auto* other = c.destructive ? confirm : dismiss;
        EXPECT_TRUE(safe->hasKeyboardFocus(false));
        EXPECT_EQ(buttonKind(*safe), ButtonKind::primary);
        EXPECT_EQ(buttonKind(*other), ButtonKind::outline);

        if (c.tabFirst)
        {
            alert->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey));
            ASSERT_TRUE(other->hasKeyboardFocus(false));
        }
        alert->getPeer()->handleKeyPress(juce::KeyPress(c.key));
        if (c.key == 'u')
        {
            // A letter answers nothing.
            EXPECT_FALSE(runUntil([&] { return answer.has_value(); }, 200));
            alert->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        }
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected);
        runUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    }
    owner.removeFromDesktop();
    owner.setLookAndFeel(nullptr);
}

TEST_F(QuickHands, ASearchThatMatchesNothingSaysSo)
{
    std::vector<ProductInfo> products;
    for (int i = 0; i < 10; ++i)
        products.push_back(productInfo("p" + String(i), "1.0.0", ""));
    show(products);
    ASSERT_TRUE(view->header().search.isVisible());
    const auto listArea = view->getLocalBounds().withTrimmedTop(76).withHeight(120).reduced(32, 0);

    view->header().search.setText("zz", true);
    view->resized();
    const auto image = render();
    EXPECT_NE(inkColumns(image, listArea), juce::Range<int>(-1, -1));
    EXPECT_TRUE(anyPixel(image, listArea, palette::muted, 40));

    view->header().search.setText("p1", true);
    view->resized();
    EXPECT_FALSE(anyPixel(render(), listArea.withTrimmedTop(118), palette::muted, 10));
}

/** Covers a part of a window without drawing or taking clicks, and counts the times the window
    drew that part anew. */
struct PaintProbe : juce::Component
{
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override { ++painted; }
    int painted = 0;
};

// Typed one key at a time, in a real window: every keystroke draws the no-match line anew, so that
// it says what the field holds ("qwer", never the "q" it said first).
TEST_F(QuickHands, TheNoMatchLineFollowsEveryKeystroke)
{
    ASSERT_TRUE(haveDisplay()) << "no display: ctest starts a virtual one for this test";
    std::vector<ProductInfo> products;
    for (int i = 0; i < 10; ++i)
        products.push_back(productInfo("p" + String(i), "1.0.0", ""));
    show(products);
    auto& search = view->header().search;
    ASSERT_TRUE(search.isVisible());
    view->addToDesktop(0);
    view->setVisible(true);
    view->toFront(true);
    PaintProbe probe;
    view->addAndMakeVisible(probe);
    probe.setBounds(view->getLocalBounds().withTrimmedTop(76 + 26).withHeight(24).reduced(32, 0));
    ASSERT_TRUE(runUntil(
        [&]
        {
            search.grabKeyboardFocus();
            return search.hasKeyboardFocus(true);
        }));

    for (const auto* typed : {"q", "qw", "qwe", "qwer"})
    {
        view->getPeer()->performAnyPendingRepaintsNow();
        ASSERT_TRUE(runUntil(
            [&]
            {
                search.grabKeyboardFocus();
                return search.hasKeyboardFocus(true);
            }));
        const int before = probe.painted;
        const auto key = (juce::juce_wchar)typed[strlen(typed) - 1];
        view->getPeer()->handleKeyPress(juce::KeyPress((int)key, {}, key));
        ASSERT_EQ(search.getText().toStdString(), std::string(typed));
        // The field tells of its change through the message loop.
        runUntil([&] { return view->productList().size() == 0 && probe.painted > before; }, 500);
        ASSERT_EQ(view->productList().size(), 0);
        view->getPeer()->performAnyPendingRepaintsNow();
        EXPECT_GT(probe.painted, before) << "the line still says what it said before \"" << typed << "\"";
    }
    view->removeChildComponent(&probe);
    view->removeFromDesktop();
}

// The focus follows the job: it never falls out of the window.
TEST(RowFocus, MovesToCancelWhenAJobStartsAndBackWhenItEnds)
{
    LumaretLook look;
    ProductRow row("p", look);
    Stage stage(look, row, 616, 118);
    const auto product = productInfo("p", "1.2.0", "");
    row.show(product, nullptr, Reach::online);
    ASSERT_TRUE(stage.focusSubject());
    row.action.grabKeyboardFocus();
    ASSERT_TRUE(runUntil([&] { return row.action.hasKeyboardFocus(false); }));

    const auto preparing = Job::installing(InstallStage::preparing);
    row.show(product, &preparing, Reach::online);
    EXPECT_TRUE(row.action.hasKeyboardFocus(false));
    EXPECT_EQ(row.action.getButtonText(), "Cancel");

    // Installed and up to date: no action left, so the menu button takes the focus.
    auto installed = product;
    installed.installedVersion = "1.2.0";
    row.show(installed, nullptr, Reach::online);
    EXPECT_FALSE(row.action.isVisible());
    EXPECT_TRUE(row.more.hasKeyboardFocus(false));

    // Started from the menu (Reinstall): the focus goes to Cancel; cancelled, to Install.
    row.show(installed, &preparing, Reach::online);
    EXPECT_TRUE(row.action.hasKeyboardFocus(false));
    row.show(product, nullptr, Reach::online);
    EXPECT_TRUE(row.action.hasKeyboardFocus(false));
    EXPECT_EQ(row.action.getButtonText(), "Install");
}

// A job without a Cancel (a check, a roll-back, an uninstall, removing the kept version) chosen from
// the menu by keyboard: while it runs nothing on the row can hold the focus, and when it ends the
// focus is on the row's menu again, never lost out of the window.
TEST(RowFocus, ComesBackToTheMenuAfterAJobWithoutCancel)
{
    LumaretLook look;
    ProductRow row("p", look);
    Stage stage(look, row, 616, 118);
    auto installed = productInfo("p", "1.2.0", "");
    installed.installedVersion = "1.2.0";
    for (const auto kind : {Job::Kind::check, Job::Kind::rollBack, Job::Kind::removeKept})
    {
        row.show(installed, nullptr, Reach::online);
        ASSERT_TRUE(stage.focusSubject());
        row.more.grabKeyboardFocus();
        ASSERT_TRUE(runUntil([&] { return row.more.hasKeyboardFocus(false); }));

        const auto running = Job::of(kind);
        row.show(installed, &running, Reach::online);
        EXPECT_FALSE(row.more.isEnabled());
        row.show(installed, nullptr, Reach::online);
        EXPECT_TRUE(row.more.hasKeyboardFocus(false)) << (int)kind;
    }
    // Uninstalled: Install takes it.
    row.show(installed, nullptr, Reach::online);
    row.more.grabKeyboardFocus();
    ASSERT_TRUE(runUntil([&] { return row.more.hasKeyboardFocus(false); }));
    const auto uninstalling = Job::uninstalling();
    row.show(installed, &uninstalling, Reach::online);
    row.show(productInfo("p", "1.2.0", ""), nullptr, Reach::online);
    EXPECT_TRUE(row.action.hasKeyboardFocus(false));
}
} // namespace
} // namespace lumaret::test

namespace lumaret::test
{
namespace
{
TEST(SetupFocus, MovesToCancelWhenTheInstallStartsAndBackWhenItFails)
{
    LumaretLook look;
    SetupView setup("p", look);
    Stage stage(look, setup, 616, 476);
    auto product = productInfo("p", "1.2.0", "");
    product.name = "Pulsar";
    setup.show(&product, nullptr, Reach::online);
    ASSERT_TRUE(stage.focusSubject());
    setup.primary.grabKeyboardFocus();
    ASSERT_TRUE(runUntil([&] { return setup.primary.hasKeyboardFocus(false); }));

    const auto preparing = Job::installing(InstallStage::preparing, -1.0, CancelToken());
    setup.show(&product, &preparing, Reach::online);
    EXPECT_FALSE(setup.primary.isVisible());
    EXPECT_TRUE(setup.secondary.hasKeyboardFocus(false));
    EXPECT_EQ(setup.secondary.getButtonText(), "Cancel");

    const auto failed = Job::failed("The download broke off. Try again.");
    setup.show(&product, &failed, Reach::online);
    EXPECT_EQ(setup.primary.getButtonText(), "Try again");
    EXPECT_TRUE(setup.primary.hasKeyboardFocus(false));
}
} // namespace
} // namespace lumaret::test

namespace lumaret::test
{
namespace
{
// A button that changes its meaning under the pointer ignores a double click's second press,
// which comes about 250 ms after the first, but takes a deliberate one a little later.
enum class Changes
{
    installToCancel,   // the row's Install becomes Cancel as the install starts
    cancelToInstall,   // the row's Cancel becomes Install again as the install stops
    setupLaterToCancel // the guided setup's Later becomes Cancel as the install starts
};

class DoubleClickGuard : public ::testing::TestWithParam<Changes>
{
};

// The second click of a double click, pressed on what took the first click's place, is ignored for
// a moment; any other press is taken however early: a Cancel 150 ms after Install is never lost.
TEST_P(DoubleClickGuard, IgnoresOnlyTheSecondClickOfADoubleClickForAMoment)
{
    double now = 10000.0;
    const Clock clock = [&now] { return now; };
    LumaretLook look;
    ProductRow row("p", look);
    row.setSize(616, 118);
    row.clock = clock;
    SetupView setup("p", look);
    setup.setSize(616, 476);
    setup.clock = clock;
    int taken = 0;
    row.onInstall = row.onCancel = setup.onCancel = [&] { ++taken; };

    const auto product = productInfo("p", "1.2.0", "");
    const auto preparing = Job::installing(InstallStage::preparing, -1.0, CancelToken());
    PressButton* button = &row.action;
    switch (GetParam())
    {
    case Changes::installToCancel:
        row.show(product, nullptr, Reach::online);
        row.show(product, &preparing, Reach::online);
        break;
    case Changes::cancelToInstall:
        row.show(product, &preparing, Reach::online);
        row.show(product, nullptr, Reach::online);
        break;
    case Changes::setupLaterToCancel:
        setup.show(&product, nullptr, Reach::online);
        setup.show(&product, &preparing, Reach::online);
        button = &setup.secondary;
        break;
    }

    // A press as the second click of a double click (the framework counts the clicks).
    const auto secondClick = [&]
    {
        const auto at = button->getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f,
                                     0.0f, 0.0f, 0.0f, button, button, juce::Time::getCurrentTime(), at,
                                     juce::Time::getCurrentTime(), 2, false);
        button->mouseDown(event);
        button->triggerClick();
    };

    now += 150.0;
    button->triggerClick();
    EXPECT_TRUE(runUntil([&] { return taken == 1; })) << "a single press, however early, is taken";
    now += 100.0;
    secondClick();
    runUntil([] { return false; }, 100);
    EXPECT_EQ(taken, 1) << "a double click's second click, 250 ms after the change";
    now += 350.0;
    secondClick();
    EXPECT_TRUE(runUntil([&] { return taken == 2; })) << "600 ms after the change";
}

INSTANTIATE_TEST_SUITE_P(Each, DoubleClickGuard,
                         ::testing::Values(Changes::installToCancel, Changes::cancelToInstall,
                                           Changes::setupLaterToCancel),
                         [](const auto& info)
                         {
                             switch (info.param)
                             {
                             case Changes::installToCancel:
                                 return std::string("InstallToCancel");
                             case Changes::cancelToInstall:
                                 return std::string("CancelToInstall");
                             case Changes::setupLaterToCancel:
                                 break;
                             }
                             return std::string("SetupLaterToCancel");
                         });
} // namespace
} // namespace lumaret::test
