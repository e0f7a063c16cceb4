/*
 * Paints single buttons with LumaretLook and compares the resulting pixels with palette colours,
 * so the look is judged by what reaches the screen. A Shot describes one button,
 * ButtonLook::shoot() builds and renders it, and the parameterized fixtures feed tables of Shots
 * through that one path. Keyboard focus has no place in a Shot, so FocusedButton sets up its own
 * stage and needs a display. Expected colours for disabled buttons are blended by hand over the
 * background, because the rendered pixels hold the finished mix.
 */
#include "Stage.h"

#include <optional>

namespace lumaret
{
namespace
{
using test::near;

enum class Pointer
{
    away,
    hovering,
    pressing
};

// The constructor is not explicit and has defaults after the kind, so a table row can write
// {"primary"} or {"outline", Pointer::hovering} and leave the rest out. The order of its
// parameters is therefore part of each table.
struct Shot
{
    Shot(std::optional<juce::String> kind, Pointer pointer = Pointer::away, bool enabled = true,
         juce::String text = {}, float scale = 1.0f)
        : kind(std::move(kind)), pointer(pointer), enabled(enabled), text(std::move(text)), scale(scale)
    {
    }

    // Unset leaves the "kind" property off the button, which is a different case from setting it
    // to an empty string; AnyOtherKindDrawsExactlyLikeOutline uses both.
    std::optional<juce::String> kind;
    Pointer pointer;
    bool enabled;
    juce::String text;
    float scale;
};

// Both sample points below are on row 16, half way down and so away from the corners. Changing the
// size moves them, and also the limits in the alignment test.
constexpr int width = 120, height = 32;
// A pixel on the frame's left edge, and one inside it clear of the text.
const juce::Point<int> edge{0, height / 2}, inside{4, height / 2};

class ButtonLook : public ::testing::Test
{
protected:
    // Returns the finished image by value, since the button and its stage live only for this call.
    juce::Image shoot(const Shot& shot)
    {
        // Declared before the stage, so that it is destroyed after it and the stage never refers
        // to a dead button.
        juce::TextButton button(shot.text);
        if (shot.kind)
            button.getProperties().set("kind", *shot.kind);
        button.setEnabled(shot.enabled);
        test::Stage stage(look, button, width, height);
        // After the button is on stage: being shown resets its state from the (absent) mouse.
        button.setState(shot.pointer == Pointer::pressing   ? juce::Button::buttonDown
                        : shot.pointer == Pointer::hovering ? juce::Button::buttonOver
                                                            : juce::Button::buttonNormal);
        return stage.render(shot.scale);
    }

    juce::Colour at(const juce::Image& image, juce::Point<int> p) { return image.getPixelAt(p.x, p.y); }

    LumaretLook look;
};

struct BackgroundCase
{
    const char* name;
    Shot shot;
    juce::Point<int> where;
    // The opaque colour after blending, compared through near() and so with some tolerance.
    juce::Colour expected;
};

class ButtonBackground : public ButtonLook, public ::testing::WithParamInterface<BackgroundCase>
{
};

TEST_P(ButtonBackground, PixelHasTheKindsColour)
{
    const auto& c = GetParam();
    EXPECT_TRUE(near(at(shoot(c.shot), c.where), c.expected));
}

// What a pixel shows when the button paints nothing there, and the base under every translucent
// colour below.
const juce::Colour black = palette::background;

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonBackground,
    ::testing::Values(BackgroundCase{"PrimaryFillsWithTheAccent", {"primary"}, inside, palette::accent},
                      BackgroundCase{"DisabledPrimaryFillsAt35Percent",
                                     {"primary", Pointer::away, false},
                                     inside,
                                     test::blend(black, palette::accent.withAlpha(0.35f))},
                      BackgroundCase{"OutlineFramesInTheLineColour", {"outline"}, edge, palette::line},
                      BackgroundCase{"OutlineLeavesItsInsideAlone", {"outline"}, inside, black},
                      BackgroundCase{"HoveredOutlineFramesInTheTextColour",
                                     {"outline", Pointer::hovering},
                                     edge,
                                     palette::text},
                      BackgroundCase{"DisabledOutlineFramesAt35Percent",
                                     {"outline", Pointer::away, false},
                                     edge,
                                     test::blend(black, palette::line.withAlpha(0.35f))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ButtonLook, PressedPrimaryIsDarkerAndHoveredLighterThanResting)
{
    // Leaves the text empty, so the sampled pixel can only be fill.
    const auto fill = [this](Pointer pointer) { return at(shoot({"primary", pointer}), inside); };
    // The sum runs from 0 to 765. The margins of 20 and 5 below make sure that a shade really
    // differs and that a rounding step in one channel doesn't pass for one.
    const auto brightness = [](juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };

    const auto resting = fill(Pointer::away);
    // A pressed button is also under the pointer: the pressed shade wins.
    EXPECT_LT(brightness(fill(Pointer::pressing)), brightness(resting) - 20);
    EXPECT_GT(brightness(fill(Pointer::hovering)), brightness(resting) + 5);
}

struct BarePointer
{
    const char* kind;
    Pointer pointer;
};

class FramelessButton : public ButtonLook, public ::testing::WithParamInterface<BarePointer>
{
};

TEST_P(FramelessButton, DrawsNoBackgroundWithoutFocus)
{
    // No text is given, so any ink found would have to be a background or a frame; the empty range
    // at -1 stands for no ink at all.
    const auto image = shoot({GetParam().kind, GetParam().pointer});
    EXPECT_EQ(test::inkColumns(image, image.getBounds()), juce::Range<int>(-1, -1));
}

INSTANTIATE_TEST_SUITE_P(Table, FramelessButton,
                         ::testing::Values(BarePointer{"quiet", Pointer::away},
                                           BarePointer{"quiet", Pointer::hovering},
                                           BarePointer{"quiet", Pointer::pressing},
                                           BarePointer{"link", Pointer::away},
                                           BarePointer{"link", Pointer::pressing}));

TEST_F(ButtonLook, AnyOtherKindDrawsExactlyLikeOutline)
{
    // "Primary" is here because kinds are matched with their case: it must look like outline, not
    // like "primary".
    const std::optional<juce::String> kinds[] = {std::nullopt, juce::String(), "other", "Primary"};
    for (auto pointer : {Pointer::away, Pointer::hovering})
        for (bool enabled : {true, false})
        {
            // One reference for each of the four states, with the same text as the four kinds
            // compared with it, so that font and alignment are covered as well as the frame.
            const auto outline = shoot({"outline", pointer, enabled, "Install"});
            for (const auto& kind : kinds)
                EXPECT_TRUE(test::sameImage(shoot({kind, pointer, enabled, "Install"}), outline))
                    << "kind " << (kind ? "\"" + *kind + "\"" : juce::String("unset")) << ", pointer "
                    << (int)pointer << ", enabled " << enabled;
        }
}

struct TextCase
{
    const char* name;
    Shot shot;
    juce::Colour expected;
};

class ButtonText : public ButtonLook, public ::testing::WithParamInterface<TextCase>
{
};

// Drawn at three times the size so that the stems of the letters hold fully covered pixels.
TEST_P(ButtonText, BrightestPixelIsTheTextColour)
{
    // A copy, because the parameter is const. Text and scale are the same for each case and are
    // set here, which is why the table leaves them out.
    auto shot = GetParam().shot;
    shot.text = "HHHH";
    shot.scale = 3.0f;
    const auto image = shoot(shot);
    // Six pixels of the enlarged image are two of the button's own, enough to leave out the frame.
    // Otherwise a hovered or plain outline could supply the brightest pixel instead of the
    // letters.
    EXPECT_TRUE(near(test::brightest(image, image.getBounds().reduced(6)), GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonText,
    ::testing::Values(
        TextCase{"QuietIsMuted", {"quiet"}, palette::muted},
        TextCase{"HoveredQuietIsText", {"quiet", Pointer::hovering}, palette::text},
        TextCase{"LinkIsAccent", {"link"}, palette::accent},
        TextCase{"HoveredLinkIsBrighterAccent", {"link", Pointer::hovering}, palette::accent.brighter(0.2f)},
        TextCase{"OutlineIsText", {"outline"}, palette::text},
        TextCase{"DisabledOutlineTextAt40Percent",
                 {"outline", Pointer::away, false},
                 test::blend(black, palette::text.withAlpha(0.4f))},
        TextCase{"DisabledQuietTextAt40Percent",
                 {"quiet", Pointer::away, false},
                 test::blend(black, palette::muted.withAlpha(0.4f))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ButtonLook, PrimaryTextIsBlackAndAt40PercentWhenDisabled)
{
    // Primary text is darker than its fill, so here the search is for the darkest pixel, not the
    // brightest as in ButtonText.
    const auto darkest = [this](bool enabled)
    {
        const auto image = shoot({"primary", Pointer::away, enabled, "HHHH", 3.0f});
        // Starts from a bright colour, so that the first fill pixel already replaces it and the
        // letters then replace the fill.
        auto result = palette::text;
        const auto weight = [](juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
        // At three times the size, 12 pixels are 4 of the button's own. The margin keeps the edge
        // out, where the dark background could be taken for text.
        for (int y = 12; y < image.getHeight() - 12; ++y)
            for (int x = 12; x < image.getWidth() - 12; ++x)
                if (weight(image.getPixelAt(x, y)) < weight(result))
                    result = image.getPixelAt(x, y);
        return result;
    };
    EXPECT_TRUE(near(darkest(true), palette::background));
    // Two layers, in the order they are painted: the fill at 35% over the background, then the
    // text at 40% over that fill. Each channel of the result is 0.6 of the fill plus 0.4 of the
    // text colour.
    const auto disabledFill = test::blend(black, palette::accent.withAlpha(0.35f));
    EXPECT_TRUE(near(darkest(false), test::blend(disabledFill, palette::background.withAlpha(0.4f))));
}

TEST_F(ButtonLook, QuietAlignsLeftLinkRightOthersCentreWithinMargins)
{
    // Rows and columns inside an outline's frame.
    const juce::Rectangle<int> inner{2, 4, width - 4, height - 8};
    const auto ink = [&](const char* kind, const juce::String& text) {
        return test::inkColumns(shoot({kind, Pointer::away, true, text}), inner);
    };

    // A quiet button's text keeps clear of the edge, where its focus outline runs.
    const auto quiet = ink("quiet", "Reveal").getStart();
    EXPECT_GE(quiet, 6);
    EXPECT_LE(quiet, 10);
    EXPECT_GE(ink("link", "Details").getEnd(), width - 4);

    // The left gap is the start and the right gap is 119 less the end: ink from column 40 to 79
    // leaves 40 on both sides. Two pixels of difference are allowed for rounding and the letters'
    // own side space.
    const auto centred = ink("outline", "Open");
    EXPECT_NEAR(centred.getStart(), width - 1 - centred.getEnd(), 2);

    // Text wider than the button is cut at a letter, on one line inside the 10-pixel margins.
    const auto cut = ink("outline", "Install every plug-in format at once");
    EXPECT_GE(cut.getStart(), 9);
    EXPECT_LE(cut.getEnd(), width - 10);
}

// Borrows BackgroundCase for its table but reads only the kind, the place and the colour; a
// pointer or enabled state given in a row would have no effect.
class FocusedButton : public ButtonLook, public ::testing::WithParamInterface<BackgroundCase>
{
};

TEST_P(FocusedButton, IsFramed)
{
    juce::TextButton button;
    // Dereferences the optional, so each row must name a kind.
    button.getProperties().set("kind", *GetParam().shot.kind);
    test::Stage stage(look, button, width, height);
    ASSERT_TRUE(stage.focusSubject()) << "needs a display to take the keyboard focus (ctest starts one)";
    EXPECT_TRUE(near(at(stage.render(), GetParam().where), GetParam().expected));
}

// Focus gives quiet and link a frame they otherwise lack, while outline, already framed in the
// line colour, changes to the text colour. QuietInside shows that focus adds a frame and no fill.
INSTANTIATE_TEST_SUITE_P(Table, FocusedButton,
                         ::testing::Values(BackgroundCase{"Quiet", {"quiet"}, edge, palette::line},
                                           BackgroundCase{"Link", {"link"}, edge, palette::line},
                                           BackgroundCase{"Outline", {"outline"}, edge, palette::text},
                                           BackgroundCase{"QuietInside", {"quiet"}, inside, black}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace lumaret
