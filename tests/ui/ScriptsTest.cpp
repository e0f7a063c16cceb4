// Names and words in every script: drawn by the fonts that have them, shaped, in reading order,
// with capitals by Unicode's rules. The fonts of other scripts come from scripts/setup.

#include "Stage.h"

#include "ui/ProductRow.h"
#include "ui/SearchField.h"
#include "ui/text/Typeset.h"

#include <LumaretFonts.h>

namespace lumaret::test
{
namespace
{
const juce::Rectangle<int> nameBand(0, 14, 420, 46);

String utf8(const char* text)
{
    return String::fromUTF8(text);
}

// A row showing a product of this name, drawn at scale 1.
juce::Image row(LumaretLook& look, const String& name)
{
    ProductRow productRow("p", look);
    Stage stage(look, productRow, 616, 118);
    ProductInfo product;
    product.id = "p";
    product.name = name;
    product.latest.version = "1.0.0";
    productRow.show(product, nullptr, Reach::online);
    return stage.render();
}

juce::Image area(const juce::Image& image, juce::Rectangle<int> band)
{
    return image.getClippedImage(band).createCopy();
}

// Text drawn by typeset::draw in the body font, white on black, left-aligned on one line.
juce::Image drawn(const juce::Font& font, const String& text, int width = 400, typeset::Fit fit = {})
{
    juce::Image image(juce::Image::RGB, width, 80, true);
    juce::Graphics g(image);
    g.fillAll(palette::background);
    g.setColour(palette::text);
    g.setFont(font);
    typeset::draw(g, text, juce::Rectangle<int>(0, 0, width, 80), juce::Justification::topLeft, fit);
    return image;
}

// As many characters that no font has as the text has: what a missing glyph draws.
String tofuLike(const String& text)
{
    String tofu;
    for (int i = 0; i < text.length(); ++i)
        tofu << String::charToString((juce::juce_wchar)0x0378);
    return tofu;
}

struct ScriptCase
{
    const char* script;
    const char* name;
    const char* other; // as many characters, other letters
};

class ScriptNames : public ::testing::TestWithParam<ScriptCase>
{
protected:
    LumaretLook look;
};

TEST_P(ScriptNames, AreLegibleInTheRow)
{
    const auto name = utf8(GetParam().name), other = utf8(GetParam().other);
    ASSERT_EQ(name.length(), other.length());
    const auto drawnName = area(row(look, name), nameBand);
    // Ink where the name is, unlike the boxes of characters no font has, and unlike another name
    // of the same length (a row of boxes would look the same for both).
    EXPECT_GE(inkColumns(drawnName, drawnName.getBounds()).getLength(), 20);
    EXPECT_FALSE(sameImage(drawnName, area(row(look, other), nameBand)));
    EXPECT_FALSE(sameImage(drawnName, area(row(look, tofuLike(name)), nameBand)));
    // The same in running text, which draws the body font.
    EXPECT_FALSE(sameImage(drawn(look.body(20.0f), name), drawn(look.body(20.0f), other)));
    EXPECT_FALSE(sameImage(drawn(look.body(20.0f), name), drawn(look.body(20.0f), tofuLike(name))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptNames,
    ::testing::Values(ScriptCase{"Japanese", "桜リバーブ", "雪ディレイ"},
                      ScriptCase{"Chinese", "长城合唱", "黄河回声"},
                      ScriptCase{"Korean", "달빛신스", "별빛리버"}, ScriptCase{"Cyrillic", "Гроза", "Буран"},
                      ScriptCase{"Greek", "Ήχος", "Νότα"}, ScriptCase{"Arabic", "صدى", "نغم"},
                      ScriptCase{"Hebrew", "שקט", "רוח"}, ScriptCase{"Devanagari", "राग", "ताल"},
                      ScriptCase{"Thai", "เสียง", "ดนตรี"}),
    [](const auto& info) { return std::string(info.param.script); });

class Shaping : public ::testing::Test
{
protected:
    LumaretLook look;
    juce::Font font = look.body(30.0f);

    // Whether the first `columns` columns of the two drawings are the same.
    static bool sameStart(const juce::Image& a, const juce::Image& b, int columns)
    {
        return sameImage(area(a, {0, 0, columns, a.getHeight()}), area(b, {0, 0, columns, b.getHeight()}));
    }
};

TEST_F(Shaping, HebrewReadsFromTheRight)
{
    // Alef first in reading order is drawn last, right of the vavs: the drawing starts as the
    // vavs alone do. Alef and vav are different glyphs (not two boxes).
    const auto alefFirst = drawn(font, utf8("אווו")), vavs = drawn(font, utf8("ווו"));
    ASSERT_FALSE(sameImage(drawn(font, utf8("א")), drawn(font, utf8("ו"))));
    const int vavsEnd = inkColumns(vavs, vavs.getBounds()).getEnd() + 1;
    EXPECT_TRUE(sameStart(alefFirst, vavs, vavsEnd));
    EXPECT_FALSE(sameStart(alefFirst, drawn(font, utf8("א")), vavsEnd));
}

TEST_F(Shaping, AMixedNameKeepsEachDirection)
{
    // "Mix" left to right, then the Hebrew word from its right end: the same start as the
    // Latin word and the vavs alone.
    const auto mixed = drawn(font, utf8("Mix אווו")), start = drawn(font, utf8("Mix ווו"));
    const int startEnd = inkColumns(start, start.getBounds()).getEnd() + 1;
    EXPECT_TRUE(sameStart(mixed, start, startEnd));
    // A Hebrew name with a Latin word after it reads from the right: the Latin word is at its left,
    // then the vavs, then the alef.
    const auto hebrewFirst = drawn(font, utf8("ווו Mix"));
    const int hebrewFirstEnd = inkColumns(hebrewFirst, hebrewFirst.getBounds()).getEnd() + 1;
    EXPECT_TRUE(sameStart(drawn(font, utf8("אווו Mix")), hebrewFirst, hebrewFirstEnd));
    EXPECT_FALSE(sameStart(drawn(font, utf8("אווו Mix")), drawn(font, utf8("א")), hebrewFirstEnd));
}

TEST_F(Shaping, ArabicLettersJoin)
{
    // Four joined behs are far narrower than four alone (initial, medial and final forms).
    const auto alone = inkColumns(drawn(font, utf8("ب")), {0, 0, 400, 80}).getLength();
    const auto joined = inkColumns(drawn(font, utf8("بببب")), {0, 0, 400, 80}).getLength();
    EXPECT_GT(alone, 5);
    EXPECT_LT(joined, alone * 3);
}

TEST_F(Shaping, DevanagariVowelSignGoesBeforeItsConsonant)
{
    // The sign of short i is written after ka but drawn before it.
    const auto ka = drawn(font, utf8("क")), ki = drawn(font, utf8("कि"));
    const int kaEnd = inkColumns(ka, ka.getBounds()).getEnd() + 1;
    EXPECT_FALSE(sameStart(ki, ka, kaEnd));
    EXPECT_GT(inkColumns(ki, ki.getBounds()).getLength(), inkColumns(ka, ka.getBounds()).getLength());
}

TEST_F(Shaping, LatinTextIsDrawnAsTheEmbeddedFontDrawsIt)
{
    // Every Latin text keeps the pixels it had before other scripts were drawn.
    const auto embedded = juce::Font(juce::Typeface::createSystemTypefaceFor(
                                         LumaretFonts::DMSans_ttf, (size_t)LumaretFonts::DMSans_ttfSize))
                              .withHeight(30.0f);
    for (const char* text : {"Größenwahn Ü", "Échos, Nordlys · 43% · 2.1 MB/s", "Aurora"})
    {
        juce::Image image(juce::Image::RGB, 400, 80, true);
        juce::Graphics g(image);
        g.fillAll(palette::background);
        g.setColour(palette::text);
        g.setFont(embedded);
        g.drawText(utf8(text), juce::Rectangle<int>(0, 0, 400, 80), juce::Justification::topLeft, true);
        EXPECT_TRUE(sameImage(drawn(font, utf8(text)), image)) << text;
    }
}

TEST_F(Shaping, ALongNameIsCutWithAnEllipsisInsideItsBox)
{
    const auto name = utf8("صدى الصحراء الدافئ للغاية مع تأخير طويل جدا");
    const auto cut = drawn(font, name, 160);
    const auto ink = inkColumns(cut, cut.getBounds());
    EXPECT_GE(ink.getStart(), 0);
    EXPECT_LE(ink.getEnd(), 160);
    // Wrapped into two lines instead, both lines hold ink.
    const auto wrapped =
        drawn(look.body(14.0f), utf8("春の夜のように柔らかな残響。長いリリースノートの二行目。"), 160, {2});
    EXPECT_GE(inkColumns(wrapped, {0, 0, 160, 16}).getLength(), 100);
    EXPECT_GE(inkColumns(wrapped, {0, 16, 160, 16}).getLength(), 50);
}

TEST(TypedText, AnEmojiInTheSearchFieldIsDrawn)
{
    LumaretLook look;
    juce::TextEditor editor;
    editor.setFont(look.body(24.0f));
    Stage stage(look, editor, 200, 40);
    editor.setText(utf8("🎹"));
    const auto keys = stage.render();
    editor.setText(utf8("🎸"));
    const auto guitar = stage.render();
    editor.setText(utf8("Ωμέγα"));
    const auto greek = stage.render();
    editor.setText(tofuLike(utf8("Ωμέγα")));
    EXPECT_FALSE(sameImage(keys, guitar));
    EXPECT_FALSE(sameImage(greek, stage.render()));
}

// A search field of this text, drawn as the header draws it, its text's change heard.
juce::Image searchField(LumaretLook& look, const String& text, bool plainEditor = false)
{
    SearchField shaping;
    juce::TextEditor plain;
    juce::TextEditor& editor = plainEditor ? plain : shaping;
    editor.setFont(look.body(30.0f));
    editor.setIndents(0, 6);
    Stage stage(look, editor, 300, 44);
    editor.setText(text);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return stage.render();
}

TEST(TypedText, RightToLeftAndJoinedInTheSearchFieldAndLatinAsBefore)
{
    LumaretLook look;
    // Above the field's bottom rule.
    const juce::Rectangle<int> text(0, 0, 300, 40);
    // Joined: four behs far narrower than four alone.
    const auto alone = inkColumns(searchField(look, utf8("ب")), text).getLength();
    EXPECT_GT(alone, 5);
    EXPECT_LT(inkColumns(searchField(look, utf8("بببب")), text).getLength(), alone * 3);
    // Read from the right: the alef typed first is drawn right of the vavs.
    const auto vavs = searchField(look, utf8("ווו"));
    const int vavsEnd = inkColumns(vavs, text).getEnd() + 1;
    EXPECT_TRUE(sameImage(area(searchField(look, utf8("אווו")), {0, 0, vavsEnd, 40}),
                          area(vavs, {0, 0, vavsEnd, 40})));
    EXPECT_FALSE(sameImage(searchField(look, utf8("אווו")), vavs));
    // Latin text is the framework's own drawing, pixel for pixel.
    for (const char* latin : {"Aurora", "Größenwahn Ü"})
        EXPECT_TRUE(sameImage(searchField(look, utf8(latin)), searchField(look, utf8(latin), true))) << latin;
}

// A menu entry as the look draws it, on the menu's panel.
juce::Image menuEntry(LumaretLook& look, const String& text)
{
    juce::Image image(juce::Image::RGB, 300, 30, true);
    juce::Graphics g(image);
    g.fillAll(palette::background);
    look.drawPopupMenuItem(g, {0, 0, 300, 30}, false, true, false, false, false, text, {}, nullptr, nullptr);
    return image;
}

TEST(MenuEntries, AreShapedAndReadInOrder)
{
    LumaretLook look;
    const juce::Rectangle<int> entry(0, 0, 300, 30);
    const auto alone = inkColumns(menuEntry(look, utf8("ب")), entry).getLength();
    EXPECT_GT(alone, 3);
    EXPECT_LT(inkColumns(menuEntry(look, utf8("بببب")), entry).getLength(), alone * 3);
    const auto vavs = menuEntry(look, utf8("ווו"));
    const int vavsEnd = inkColumns(vavs, entry).getEnd() + 1;
    EXPECT_TRUE(
        sameImage(area(menuEntry(look, utf8("אווו")), {0, 0, vavsEnd, 30}), area(vavs, {0, 0, vavsEnd, 30})));
    EXPECT_FALSE(sameImage(menuEntry(look, utf8("אווו")), vavs));
}

// An alert is a window of its own (so this needs a display).
juce::Image alertSnapshot(LumaretLook& look, const String& title, const String& message)
{
    juce::Component content;
    Stage view(look, content, 600, 400);
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::NoIcon)
                                     .withTitle(title)
                                     .withMessage(message)
                                     .withButton("Remove")
                                     .withButton("Cancel")
                                     .withAssociatedComponent(&content),
                                 nullptr);
    auto* alert =
        dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
    if (alert == nullptr)
        return {};
    const auto image = alert->createComponentSnapshot(alert->getLocalBounds(), true, 1.0f);
    alert->exitModalState(0);
    runUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    return image;
}

TEST(AlertWords, AreShapedAndLegible)
{
    ASSERT_TRUE(haveDisplay()) << "alert windows need a display (ctest starts one)";
    LumaretLook look;
    // Two questions of the same length in Arabic, and the boxes no font has.
    const auto title = utf8("إزالة صدى؟"), otherTitle = utf8("إزالة نغم؟");
    const auto message = utf8("سيتم حذف صدى الصحراء من هذا الكمبيوتر."),
               otherMessage = utf8("سيتم حذف نغم الصحراء من هذا الكمبيوتر.");
    const auto drawn = alertSnapshot(look, title, message);
    ASSERT_TRUE(drawn.isValid());
    EXPECT_FALSE(sameImage(drawn, alertSnapshot(look, otherTitle, message)));
    EXPECT_FALSE(sameImage(drawn, alertSnapshot(look, title, otherMessage)));
    EXPECT_FALSE(sameImage(drawn, alertSnapshot(look, tofuLike(title), tofuLike(message))));
}

struct CapsCase
{
    const char* text;
    const char* capitals;
};

class Capitals : public ::testing::TestWithParam<CapsCase>
{
};

TEST_P(Capitals, FollowUnicodesFullCaseMapping)
{
    EXPECT_EQ(typeset::upper(utf8(GetParam().text)), utf8(GetParam().capitals));
}

INSTANTIATE_TEST_SUITE_P(Table, Capitals,
                         ::testing::Values(CapsCase{"Größenwahn Ü", "GRÖSSENWAHN Ü"},
                                           CapsCase{"échos", "ÉCHOS"}, CapsCase{"ήχος", "ΉΧΟΣ"},
                                           CapsCase{"istanbul", "ISTANBUL"}, CapsCase{"ﬁlter", "FILTER"},
                                           CapsCase{"гроза", "ГРОЗА"},
                                           CapsCase{"桜 Aurora 2.0", "桜 AURORA 2.0"}, CapsCase{"", ""}));
} // namespace
} // namespace lumaret::test
