/*
 * Checks which typeface and height LumaretLook hands out for each kind of text, how it resolves
 * font names, and that the compiled-in font data matches the files in resources. The tests ask for
 * the resolved typeface and not for the font's name, since a font keeps the name it was asked for
 * even when another face draws it. Creating a LumaretLook also affects plain fonts made without
 * reference to it, which one test relies on.
 */
#include "Stage.h"

#include "support/TestSupport.h"

#include <LumaretFonts.h>

#include <functional>

namespace lumaret
{
namespace
{
struct FontCase
{
    const char* name;
    // A function and not a finished font, because the table is built before any fixture exists;
    // each test passes in its own look.
    std::function<juce::Font(LumaretLook&)> make;
    const char* family;
    float height;
};

class LookFont : public ::testing::TestWithParam<FontCase>
{
protected:
    LumaretLook look;
};

TEST_P(LookFont, IsOnAnEmbeddedTypeface)
{
    const auto font = GetParam().make(look);
    EXPECT_EQ(font.getTypefacePtr()->getName(), juce::String(GetParam().family));
    EXPECT_FLOAT_EQ(font.getHeight(), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LookFont,
    ::testing::Values(
        FontCase{"Body", [](LumaretLook& l) { return l.body(13.0f); }, "DM Sans", 13.0f},
        FontCase{"Display", [](LumaretLook& l) { return l.display(40.0f); }, "Big Shoulders Display", 40.0f},
        FontCase{"TextButton",
                 [](LumaretLook& l)
                 {
                     juce::TextButton button;
                     // The button is 40 high and the font is expected at 14.5, so the height is
                     // not simply the button's.
                     return l.getTextButtonFont(button, 40);
                 },
                 "DM Sans", 14.5f},
        FontCase{"PopupMenu", [](LumaretLook& l) { return l.getPopupMenuFont(); }, "DM Sans", 14.5f},
        FontCase{"AlertTitle", [](LumaretLook& l) { return l.getAlertWindowTitleFont(); }, "DM Sans", 18.0f},
        FontCase{"AlertMessage", [](LumaretLook& l) { return l.getAlertWindowMessageFont(); }, "DM Sans",
                 16.0f},
        FontCase{"AlertLabels", [](LumaretLook& l) { return l.getAlertWindowFont(); }, "DM Sans", 14.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LookTypeface, DisplayIsTheBoldCut)
{
    LumaretLook look;
    EXPECT_EQ(look.display(20.0f).getTypefacePtr()->getStyle(), "Bold");
}

TEST(LookTypeface, DefaultSansSerifNameResolvesToDmSans)
{
    LumaretLook look;
    // JUCE's default sans-serif name is a placeholder and not a real family, so some look has to
    // turn it into a typeface.
    const juce::Font asked(juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::plain);
    EXPECT_EQ(look.getTypefaceForFont(asked)->getName(), "DM Sans");
}

TEST(LookTypeface, APlainFontDrawsInDmSansOnceTheLookExists)
{
    LumaretLook look;
    // The look is never passed in: it only has to be alive for plain fonts to resolve to its
    // typeface.
    EXPECT_EQ(juce::Font(15.0f).getTypefacePtr()->getName(), "DM Sans");
    EXPECT_EQ(juce::Font(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain)
                  .getTypefacePtr()
                  ->getName(),
              "DM Sans");
}

TEST(LookTypeface, OtherNamesResolveAsTheBaseLookResolvesThem)
{
    LumaretLook look;
    // The reference for names the look doesn't handle itself. Both must agree even on "No Such
    // Face", where the result is whatever the system falls back to, so no fallback face is named
    // here.
    juce::LookAndFeel_V4 base;
    for (const auto& name :
         {juce::Font::getDefaultSerifFontName(), juce::Font::getDefaultMonospacedFontName(),
          juce::String("DejaVu Serif"), juce::String("No Such Face")})
    {
        const juce::Font asked(name, 15.0f, juce::Font::plain);
        const auto ours = look.getTypefaceForFont(asked);
        const auto theirs = base.getTypefaceForFont(asked);
        // Stops before the null pointers would be used below.
        ASSERT_TRUE(ours != nullptr && theirs != nullptr) << name;
        EXPECT_EQ(ours->getName(), theirs->getName()) << name;
        EXPECT_NE(ours->getName(), "DM Sans") << name;
    }
}

// The compiled-in arrays are the committed font files, also after a file changes.
TEST(EmbeddedFonts, AreTheFilesInResources)
{
    struct Embedded
    {
        const char* data;
        // Given separately because font data is binary and may hold zero bytes, so its length
        // can't be found from the pointer.
        int size;
        const char* file;
    };
    const Embedded fonts[] = {{LumaretFonts::DMSans_ttf, LumaretFonts::DMSans_ttfSize, "DM-Sans.ttf"},
                              {LumaretFonts::BigShouldersDisplayBold_ttf,
                               LumaretFonts::BigShouldersDisplayBold_ttfSize,
                               "Big-Shoulders-Display-Bold.ttf"}};
    for (const auto& font : fonts)
    {
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(
            juce::File(LUMARET_SOURCE_DIR "/resources/fonts").getChildFile(font.file).loadFileAsData(onDisk))
            << font.file;
        // MemoryBlock equality covers the size as well as the bytes, so a truncated array fails
        // too.
        EXPECT_TRUE(onDisk == juce::MemoryBlock(font.data, (size_t)font.size)) << font.file;
    }
    // Fatal, because the lines below index the list. A font added to the resources needs this
    // count, a name below and a row in the table above.
    ASSERT_EQ(LumaretFonts::namedResourceListSize, 2);
    EXPECT_STREQ(LumaretFonts::namedResourceList[0], "DMSans_ttf");
    EXPECT_STREQ(LumaretFonts::namedResourceList[1], "BigShouldersDisplayBold_ttf");
}
} // namespace
} // namespace lumaret
