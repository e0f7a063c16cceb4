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
    EXPECT_TRUE(questions->front().question.dismissIsDefault);
    EXPECT_EQ(questions->front().question.dismiss, "Keep");
}

// The alert itself: Return chooses the default button, Escape always dismisses.
TEST(AlertPrompterKeys, ReturnChoosesTheDefaultAndEscapeDismisses)
{
    ASSERT_TRUE(haveDisplay()) << "no display: ctest starts a virtual one for this test";
    LumaretLook look;
    juce::Component owner;
    owner.setLookAndFeel(&look);
    owner.setSize(400, 300);
    owner.addToDesktop(0);

    struct Case
    {
        bool dismissIsDefault;
        int key;
        Answer expected;
    };
    const Case cases[] = {{true, juce::KeyPress::returnKey, Answer::dismiss},
                          {true, juce::KeyPress::escapeKey, Answer::dismiss},
                          {false, juce::KeyPress::returnKey, Answer::confirm},
                          {false, juce::KeyPress::escapeKey, Answer::dismiss}};
    for (auto& c : cases)
    {
        AlertPrompter prompter;
        std::optional<Answer> answer;
        prompter.ask(owner, {"Uninstall A?", "This removes A.", "Uninstall", "Keep", {}, c.dismissIsDefault},
                     [&](Answer a) { answer = a; });
        auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(alert, nullptr);
        static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(c.key));
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected) << c.dismissIsDefault << " " << c.key;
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

// The focus follows the job: it never falls out of the window.
TEST(RowFocus, MovesToCancelWhenAJobStartsAndBackWhenItEnds)
{
    LumaretLook look;
    ProductRow row("p", look);
    Stage stage(look, row, 616, 118);
    const auto product = productInfo("p", "1.2.0", "");
    row.show(product, nullptr, true);
    ASSERT_TRUE(stage.focusSubject());
    row.action.grabKeyboardFocus();
    ASSERT_TRUE(runUntil([&] { return row.action.hasKeyboardFocus(false); }));

    const auto preparing = Job::installing(InstallStage::preparing);
    row.show(product, &preparing, true);
    EXPECT_TRUE(row.action.hasKeyboardFocus(false));
    EXPECT_EQ(row.action.getButtonText(), "Cancel");

    // Installed and up to date: no action left, so the menu button takes the focus.
    auto installed = product;
    installed.installedVersion = "1.2.0";
    row.show(installed, nullptr, true);
    EXPECT_FALSE(row.action.isVisible());
    EXPECT_TRUE(row.more.hasKeyboardFocus(false));

    // Started from the menu (Reinstall): the focus goes to Cancel; cancelled, to Install.
    row.show(installed, &preparing, true);
    EXPECT_TRUE(row.action.hasKeyboardFocus(false));
    row.show(product, nullptr, true);
    EXPECT_TRUE(row.action.hasKeyboardFocus(false));
    EXPECT_EQ(row.action.getButtonText(), "Install");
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
    setup.show(&product, nullptr, true);
    ASSERT_TRUE(stage.focusSubject());
    setup.primary.grabKeyboardFocus();
    ASSERT_TRUE(runUntil([&] { return setup.primary.hasKeyboardFocus(false); }));

    const auto preparing = Job::installing(InstallStage::preparing, -1.0, CancelToken());
    setup.show(&product, &preparing, true);
    EXPECT_FALSE(setup.primary.isVisible());
    EXPECT_TRUE(setup.secondary.hasKeyboardFocus(false));
    EXPECT_EQ(setup.secondary.getButtonText(), "Cancel");

    const auto failed = Job::failed("The download broke off. Try again.");
    setup.show(&product, &failed, true);
    EXPECT_EQ(setup.primary.getButtonText(), "Try again");
    EXPECT_TRUE(setup.primary.hasKeyboardFocus(false));
}
} // namespace
} // namespace lumaret::test
