/*
 * Checks how LumaretLook paints text editors, popup menu panels and alert windows by reading
 * single pixels. The editor sits on a Stage, while the menu panel is painted straight into an
 * image and needs no window. The alert takes the real route: it is shown for a component of the
 * view, found among the modal components, photographed and then dismissed. Its answer comes back
 * through the message loop, which the test has to run.
 */
#include "Stage.h"

namespace lumaret
{
namespace
{
using test::near;

class EditorLook : public ::testing::Test
{
protected:
    static constexpr int width = 200, height = 30;

    LumaretLook look;
    juce::TextEditor editor;
    // Must stay the last member: it is built from the look and the editor, and is destroyed before
    // them.
    test::Stage stage{look, editor, width, height};
};

TEST_F(EditorLook, UnfocusedShowsOnlyABottomRuleInTheLineColour)
{
    editor.setText("hello");
    const auto image = stage.render();
    // Both ends and the middle, so the rule has to span the full width. The point at height - 2
    // below lies directly above it and shows that it is one pixel thick.
    for (int x : {0, width / 2, width - 1})
        EXPECT_TRUE(near(image.getPixelAt(x, height - 1), palette::line)) << "x " << x;
    // No frame on the other sides, and the field itself is black.
    for (auto p : {juce::Point<int>(0, height / 2), juce::Point<int>(width - 1, height / 2),
                   juce::Point<int>(width / 2, 0), juce::Point<int>(width - 2, height - 2)})
        EXPECT_TRUE(near(image.getPixelAt(p.x, p.y), palette::background)) << p.toString();
}

TEST_F(EditorLook, FocusedRuleIsInTheTextColour)
{
    ASSERT_TRUE(stage.focusSubject()) << "needs a display to take the keyboard focus (ctest starts one)";
    EXPECT_TRUE(near(stage.render().getPixelAt(width / 2, height - 1), palette::text));
}

TEST(PopupMenuLook, PanelWithAOnePixelFrame)
{
    LumaretLook look;
    // Cleared to transparent, so a pixel the look fails to paint can't pass for the panel or its
    // frame.
    juce::Image image(juce::Image::ARGB, 100, 60, true);
    {
        // The inner scope ends the Graphics before the image is read, so that its drawing is
        // complete.
        juce::Graphics g(image);
        look.drawPopupMenuBackground(g, image.getWidth(), image.getHeight());
    }
    EXPECT_TRUE(near(image.getPixelAt(50, 30), LumaretLook::panel, 0));
    for (auto p : {juce::Point<int>(0, 30), juce::Point<int>(99, 30), juce::Point<int>(50, 0),
                   juce::Point<int>(50, 59)})
        EXPECT_TRUE(near(image.getPixelAt(p.x, p.y), palette::line, 0)) << p.toString();
    // The first pixel in from the corner is already panel: the frame is one pixel wide.
    EXPECT_TRUE(near(image.getPixelAt(1, 1), LumaretLook::panel, 0));
}

// An alert is a window of its own (so these need a display); it must still draw with the look of
// the view it was opened for, not with the framework's default look and the machine's fonts.
class AlertLook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no alert is opened
        // without a display.
        ASSERT_TRUE(test::haveDisplay()) << "alert windows need a display (ctest starts one)";
    }

    LumaretLook look;
    juce::Component content;
    test::Stage view{look, content, 600, 400};
};

TEST_F(AlertLook, ShownForAComponentOfTheViewUsesTheLook)
{
    // Stays at -1 until the callback runs. The callback holds it by reference, so the test waits
    // for the answer before it returns.
    int answer = -1;
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::NoIcon)
                                     .withTitle("Remove Pulsar?")
                                     .withMessage("Its plug-ins will be removed from this computer.")
                                     .withButton("Remove")
                                     .withButton("Cancel")
                                     .withAssociatedComponent(&content),
                                 [&answer](int result) { answer = result; });

    // Index 0 is the modal component in front. It is looked up without running the message loop,
    // so the alert must already be modal when showAsync returns.
    auto* alert =
        dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(&alert->getLookAndFeel(), &look);

    const auto image = alert->createComponentSnapshot(alert->getLocalBounds());
    // Half way down the left side, column 0 is the frame and column 6 is past it, on the panel.
    const int middle = image.getHeight() / 2;
    EXPECT_TRUE(near(image.getPixelAt(0, middle), palette::line));
    EXPECT_TRUE(near(image.getPixelAt(6, middle), LumaretLook::panel));
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            EXPECT_TRUE(alert->getLocalBounds().reduced(10).contains(button->getBounds()))
                << button->getButtonText() << " at " << button->getBounds().toString() << " in "
                << alert->getLocalBounds().toString();
            // Wide enough for its text in our font.
            EXPECT_GE(
                button->getWidth(),
                look.getTextButtonFont(*button, button->getHeight()).getStringWidth(button->getButtonText()));
        }

    // Closes the alert with result 0 without a click; the callback is delivered later, hence the
    // loop below.
    alert->exitModalState(0);
    EXPECT_TRUE(test::runUntil([&answer] { return answer >= 0; }));
    EXPECT_EQ(answer, 0);
}
} // namespace
} // namespace lumaret
