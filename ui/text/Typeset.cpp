/*
 * Draws, measures and wraps text along two paths. Text whose characters all pass needsLayout's
 * test goes to the framework, as all text does on the Mac. Other text is split by ICU into lines
 * and direction runs, cut into pieces by font, shaped by HarfBuzz and collected as positioned
 * glyphs in a Line, which draw turns into a GlyphArrangement. draw, width, fits and isPlain choose
 * the path by the same test, so a measurement matches what is drawn. The only state kept between
 * calls is the cut catcher, which draw informs when fits says the text won't fit.
 */
#include "ui/text/Typeset.h"

#if JUCE_MAC
#include <CoreFoundation/CoreFoundation.h>
#else
#include "ui/text/FallbackTypeface.h"

#include <harfbuzz/hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>
#endif

namespace lumaret::typeset
{
namespace
{
// A function static, so it exists at first use whatever the order of static initialisation; it is
// empty until setCutCatcher fills it.
std::function<void(const String&, juce::Rectangle<float>)>& cutCatcher()
{
    static std::function<void(const String&, juce::Rectangle<float>)> catcher;
    return catcher;
}

// Lines of at most width, broken at spaces and line breaks, as [start, end) of the text; a word
// wider than the box stays whole on its line.
std::vector<juce::Range<int>> plainLines(const juce::Font& font, const String& text, float width)
{
    std::vector<juce::Range<int>> lines;
    const int size = text.length();
    int start = 0;
    while (start < size)
    {
        // fitting stays -1 until the line has a word. The first word is taken unmeasured, which
        // keeps the loop moving and leaves a word that is too wide alone on its line.
        int end = start, fitting = -1;
        while (end < size && text[end] != '\n')
        {
            // The spaces before a word are measured with it. If "aa bb" fits and "aa bb cc"
            // doesn't, the lines are [0, 5) and [6, 8).
            int wordEnd = end;
            while (wordEnd < size && text[wordEnd] == ' ')
                ++wordEnd;
            while (wordEnd < size && text[wordEnd] != ' ' && text[wordEnd] != '\n')
                ++wordEnd;
            // Half a pixel of tolerance, used in the other width tests too, keeps rounding from
            // breaking a line that fits.
            if (fitting >= 0 && font.getStringWidthFloat(text.substring(start, wordEnd)) > width + 0.5f)
                break;
            fitting = end = wordEnd;
        }
        lines.push_back({start, end});
        start = end;
        // Spaces at the break belong to neither line, and at most one line break is consumed, so
        // "a\n\nb" keeps its empty middle line as [2, 2).
        while (start < size && text[start] == ' ')
            ++start;
        if (start < size && text[start] == '\n')
            ++start;
    }
    return lines;
}

bool fitsOnOneLine(const juce::Font& font, const String& text, float width)
{
    // Breaks and tabs count as spaces, and spaces at the ends don't count.
    return font.getStringWidthFloat(text.replaceCharacters("\r\n\t", "   ").trim()) <= width + 0.5f;
}

// The text that the framework's drawing puts in the box keeps every character at its full width,
// on lines within the box.
bool fitsPlainly(const juce::Font& font, const String& text, juce::Rectangle<float> area, const Fit& fit)
{
    // With fit.lines at 0 or below only the width matters. Otherwise text that fits on one line
    // must also fit the height, with a pixel to spare.
    if (fit.lines <= 0 || fitsOnOneLine(font, text, area.getWidth()))
        return fitsOnOneLine(font, text, area.getWidth()) &&
               (fit.lines <= 0 || font.getHeight() <= area.getHeight() + 1.0f);
    if (fit.lines == 1)
        return false;
    const auto lines = plainLines(font, text.removeCharacters("\r"), area.getWidth());
    // plainLines leaves a word wider than the box whole, so the number of lines alone doesn't
    // prove that the text fits.
    for (const auto& line : lines)
        if (font.getStringWidthFloat(text.substring(line.getStart(), line.getEnd())) > area.getWidth() + 0.5f)
            return false;
    return (int)lines.size() <= fit.lines &&
           font.getHeight() * (float)lines.size() <= area.getHeight() + 1.0f;
}

// The framework's own drawing, which Latin text keeps. Over several lines the text is wrapped at
// spaces, each line at its full width and the last cut with "…": the framework's fitted text would
// squeeze the lines and shrink the font instead.
void drawPlainly(juce::Graphics& g, const String& text, juce::Rectangle<float> area,
                 juce::Justification justification, const Fit& fit)
{
    const auto font = g.getCurrentFont();
    if (fit.lines <= 0)
        return g.drawText(text, area, justification, fit.elide);
    // One line, or text that needs only one, is left to the framework, which may squeeze it down
    // to the minimum scale.
    if (fit.lines == 1 || fitsOnOneLine(font, text, area.getWidth()))
        return g.drawFittedText(text, area.toNearestInt(), justification, fit.lines,
                                fit.minimumHorizontalScale);

    const auto flat = text.removeCharacters("\r");
    auto lines = plainLines(font, flat, area.getWidth());
    if ((int)lines.size() > fit.lines)
    {
        // The last line kept is stretched to the end of the text, so that drawText finds it too
        // long and ends it with the ellipsis. Of five lines with two allowed, the second then
        // holds lines two to five.
        lines.resize((size_t)fit.lines);
        lines.back().setEnd(flat.length());
    }
    const float height = font.getHeight(), block = height * (float)lines.size();
    float top = area.getY();
    if (justification.testFlags(juce::Justification::bottom))
        top = area.getBottom() - block;
    else if (justification.testFlags(juce::Justification::verticallyCentred))
        top = area.getY() + (area.getHeight() - block) / 2.0f;
    // top already carries the vertical placement, so only the horizontal flags are passed on.
    const auto across =
        juce::Justification(justification.getOnlyHorizontalFlags() | juce::Justification::top);
    for (const auto& line : lines)
    {
        // The stretched last line can still contain line breaks, which are drawn as spaces.
        g.drawText(flat.substring(line.getStart(), line.getEnd()).replaceCharacter('\n', ' ').trim(),
                   juce::Rectangle<float>(area.getX(), top, area.getWidth(), height), across, true);
        top += height;
    }
}

#if !JUCE_MAC
const String ellipsis = String::charToString((juce::juce_wchar)0x2026);

// A placed glyph: number is in FallbackTypeface's numbering, and x and y are pixels from the
// line's left end and baseline, y downwards. character is the source character, which
// PositionedGlyph asks for.
struct Glyph
{
    int number;
    float x, y, width;
    juce::juce_wchar character;
};

// Glyphs from left to right as seen; width is also the pen position where the next glyph goes.
struct Line
{
    std::vector<Glyph> glyphs;
    float width = 0.0f;
};

// Joiners and variation selectors count as marks, because they act on their neighbours and have to
// stay in the same piece of text.
bool isMark(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_MC_MASK)) != 0 || c == 0x200d ||
           c == 0x200c || (c >= 0xfe00 && c <= 0xfe0f);
}

// Characters that many scripts share, such as spaces, digits and common punctuation.
bool isNeutral(UChar32 c)
{
    UErrorCode error = U_ZERO_ERROR;
    const auto script = uscript_getScript(c, &error);
    return script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
}

// Whether a character keeps the text from the framework's plain drawing: the typeface lacks it (a
// stand-in draws it, shaped: every script that needs shaping is one the embedded fonts lack), it
// is a mark to place, or it is written right to left.
bool needsLayout(FontSet& fonts, juce::juce_wchar c)
{
    // The combining marks start at U+0300, so plain Latin such as "é" (U+00E9) is settled here
    // without asking the font set.
    if (c < 0x300)
        return false;
    if (fonts.fontFor(c) != 0 || isMark((UChar32)c))
        return true;
    const auto direction = u_charDirection((UChar32)c);
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

// One run of text in one font and one direction, shaped, its glyphs added at the pen.
void shapeRun(FontSet& fonts, int font, const std::u16string& text, int start, int length, bool rtl,
              float height, Line& line)
{
    auto* shapingFont = static_cast<hb_font_t*>(fonts.shapingFont(font));
    if (shapingFont == nullptr || length <= 0)
        return;
    hb_buffer_t* buffer = hb_buffer_create();
    // HarfBuzz gets the whole text with the run marked in it, so that letters at the run's edges
    // can take the shape their neighbours call for.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), (int)text.size(),
                        (unsigned)start, length);
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is still unset, script and language; the direction set above stays.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(shapingFont, buffer, nullptr, 0);
    unsigned count = 0;
    const auto* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const auto* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // Font units to pixels: at a unit scale of 1/1200 and a height of 24, an advance of 600
    // becomes 12.
    const float scale = fonts.unitScale(font) * height;
    for (unsigned i = 0; i < count; ++i)
    {
        UChar32 c = 0;
        // cluster is an index into the whole text, because the buffer was given all of it. U16_GET
        // returns the full character even when the index is inside a surrogate pair.
        U16_GET(text.data(), 0, (int)infos[i].cluster, (int)text.size(), c);
        const float advance = (float)positions[i].x_advance * scale;
        // After shaping, codepoint holds a glyph id, not a character. HarfBuzz's y grows upwards,
        // hence the minus. Right-to-left glyphs already come in visual order, so the pen moves
        // right in both directions.
        line.glyphs.push_back({FallbackTypeface::fontGlyph(font, infos[i].codepoint),
                               line.width + (float)positions[i].x_offset * scale,
                               -(float)positions[i].y_offset * scale, advance, (juce::juce_wchar)c});
        line.width += advance;
    }
    hb_buffer_destroy(buffer);
}

// One line of text (code units [start, end) of text), in visual order.
Line layOut(FontSet& fonts, const std::u16string& text, int start, int end, float height)
{
    Line line;
    if (end <= start)
        return line;
    const int length = end - start;
    UErrorCode error = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    // The base direction comes from the first character with a strong direction, left to right
    // when there is none. If ICU fails, no runs are laid out and the line stays empty.
    ubidi_setPara(bidi, text.data() + start, length, UBIDI_DEFAULT_LTR, nullptr, &error);
    const int runs = U_SUCCESS(error) ? ubidi_countRuns(bidi, &error) : 0;
    for (int r = 0; r < runs && U_SUCCESS(error); ++r)
    {
        int32_t runStart = 0, runLength = 0;
        // Visual runs are numbered from left to right, so the pen can simply go on from run to
        // run.
        const bool rtl = ubidi_getVisualRun(bidi, r, &runStart, &runLength) == UBIDI_RTL;
        // ICU was given the text from start on, so its positions are moved back to the whole
        // text's.
        runStart += start;

        // The run cut where the font changes: marks and neutral characters stay in the font of what
        // they follow when it has them.
        struct Piece
        {
            int font, start, end;
        };
        std::vector<Piece> pieces;
        for (int i = runStart; i < runStart + runLength;)
        {
            const int at = i;
            UChar32 c = 0;
            U16_NEXT(text.data(), i, runStart + runLength, c);
            int font = fonts.fontFor((juce::juce_wchar)c);
            // A space between two Hebrew words may be in font 0 and the letters in font 1. If font
            // 1 has the space, the words stay one piece, which is shaped as a whole. The first
            // character of a run has nothing to follow and keeps its own font.
            if (!pieces.empty() && font != pieces.back().font && (isMark(c) || isNeutral(c)) &&
                fonts.has(pieces.back().font, (juce::juce_wchar)c))
                font = pieces.back().font;
            if (pieces.empty() || pieces.back().font != font)
                pieces.push_back({font, at, i});
            else
                pieces.back().end = i;
        }
        // Pieces were collected in reading order; right to left, the first one read is the
        // rightmost and so has to be laid last.
        if (rtl)
            std::reverse(pieces.begin(), pieces.end());
        for (const auto& piece : pieces)
            shapeRun(fonts, piece.font, text, piece.start, piece.end - piece.start, rtl, height, line);
    }
    ubidi_close(bidi);
    return line;
}

bool isSpace(char16_t c)
{
    return u_isWhitespace(c) || c == 0x2028 || c == 0x2029;
}

int trimEnd(const std::u16string& text, int start, int end)
{
    // Stops at start, so a stretch of nothing but spaces becomes empty.
    while (end > start && isSpace(text[(size_t)(end - 1)]))
        --end;
    return end;
}

// The code unit before `end` where a cut may fall: never inside a surrogate pair or before a mark.
int previousCut(const std::u16string& text, int start, int end)
{
    int at = end;
    UChar32 c = 0;
    // U16_BACK_1 steps over a whole surrogate pair, and the loop goes on while it lands on a mark.
    // For "e" followed by U+0301 it goes from 2 past the accent at 1 to 0, so the accent is never
    // parted from its letter. Needs end above start.
    do
    {
        U16_BACK_1(text.data(), start, at);
        U16_GET(text.data(), 0, at, (int)text.size(), c);
    } while (at > start && isMark(c));
    return at;
}

// [start, end) on one line no wider than width: cut at the end with "…" when it doesn't fit.
Line elided(FontSet& fonts, const std::u16string& text, int start, int end, float height, float width)
{
    auto whole = layOut(fonts, text, start, end, height);
    if (whole.width <= width + 0.5f)
        return whole;
    const auto mark = ellipsis.toUTF16();
    const std::u16string dots(reinterpret_cast<const char16_t*>(mark.getAddress()));
    // The longest beginning that fits with the ellipsis after it.
    std::vector<int> cuts;
    // From the longest beginning to the shortest; one cut back to nothing isn't listed.
    for (int cut = previousCut(text, start, end); cut > start; cut = previousCut(text, start, cut))
        cuts.push_back(cut);
    Line best;
    std::u16string shortened;
    // Binary search for the lowest index that fits, which is the longest text. With 8 cuts that
    // fit from index 3 on, it tries 4 (fits), 2 (too wide) and 3 (fits), and keeps 3.
    for (size_t lo = 0, hi = cuts.size(); lo < hi;)
    {
        const size_t mid = (lo + hi) / 2;
        const int cut = trimEnd(text, start, cuts[mid]);
        // Laid out afresh for each trial, because cutting can change the joined shape of the last
        // letters and the place of the ellipsis in mixed directions.
        shortened = text.substr((size_t)start, (size_t)(cut - start)) + dots;
        auto line = layOut(fonts, shortened, 0, (int)shortened.size(), height);
        if (line.width <= width + 0.5f)
        {
            best = std::move(line);
            hi = mid;
        }
        else
            lo = mid + 1;
    }
    // No beginning fits, so the ellipsis stands alone, even when the box is narrower than that.
    if (best.glyphs.empty())
        best = layOut(fonts, dots, 0, (int)dots.size(), height);
    return best;
}

// Lines of at most width, broken where Unicode allows (a word wider than the box breaks anywhere),
// at most maxLines, the last cut with "…".
std::vector<Line> wrapped(FontSet& fonts, const std::u16string& text, float height, float width, int maxLines)
{
    std::vector<Line> lines;
    UErrorCode error = U_ZERO_ERROR;
    UBreakIterator* breaks = ubrk_open(UBRK_LINE, "en", text.data(), (int32_t)text.size(), &error);
    const int size = (int)text.size();
    int start = 0;
    while (start < size && (int)lines.size() < maxLines && U_SUCCESS(error))
    {
        int end = start;
        // The last line allowed looks for no break: it takes all the rest and leaves the cutting
        // to elided.
        if ((int)lines.size() < maxLines - 1)
        {
            for (int b = ubrk_following(breaks, start); b != UBRK_DONE; b = ubrk_following(breaks, b))
            {
                // Measured without the spaces at its end, which may hang over the edge, and from
                // the line's start each time, since shaped widths don't simply add up word by
                // word.
                if (layOut(fonts, text, start, trimEnd(text, start, b), height).width > width + 0.5f)
                    break;
                end = b;
                // A hard break ends the line even when more would fit.
                if (ubrk_getRuleStatus(breaks) >= UBRK_LINE_HARD && b < size)
                    break;
            }
            // A word wider than the box: as much of it as fits, at least one character.
            if (end == start)
            {
                // Shrinks from the end of the text until the piece fits. previousCut returning
                // start means that one character is left; it is kept although too wide, since an
                // empty line would stop the outer loop from advancing.
                end = size;
                while (end > start && layOut(fonts, text, start, end, height).width > width + 0.5f)
                {
                    const int shorter = previousCut(text, start, end);
                    if (shorter == start)
                        break;
                    end = shorter;
                }
            }
        }
        else
            end = size;
        int lineEnd = trimEnd(text, start, end);
        // When the text ends here and fits, elided returns it unchanged.
        if (end == size || (int)lines.size() == maxLines - 1)
            lines.push_back(elided(fonts, text, start, lineEnd, height, width));
        else
            lines.push_back(layOut(fonts, text, start, lineEnd, height));
        start = end;
        while (start < size && isSpace(text[(size_t)start]) && text[(size_t)start] != u'\n')
            ++start;
        if (start < size && text[(size_t)start] == u'\n')
            ++start;
    }
    if (breaks != nullptr)
        ubrk_close(breaks);
    return lines;
}

std::u16string utf16(const String& text)
{
    const auto units = text.toUTF16();
    // toUTF16 points into storage that the String holds, so the units are copied into a string
    // that stands alone. The copy ends at the first zero unit.
    return std::u16string(reinterpret_cast<const char16_t*>(units.getAddress()));
}

FontSet* fontsOf(const juce::Font& font)
{
    // Null for a font on another typeface, which callers treat as plain text. The set belongs to
    // the typeface, so the pointer is good only while that lives.
    auto* typeface = dynamic_cast<FallbackTypeface*>(font.getTypefacePtr().get());
    return typeface != nullptr ? &typeface->fonts() : nullptr;
}

bool plain(FontSet& fonts, const String& text)
{
    // Stops at the first character that needs layout; empty text is plain.
    for (auto t = text.getCharPointer(); !t.isEmpty();)
        if (needsLayout(fonts, t.getAndAdvance()))
            return false;
    return true;
}
#endif
} // namespace

void draw(juce::Graphics& g, const String& text, juce::Rectangle<float> area,
          juce::Justification justification, Fit fit)
{
    // Fitting means laying the text out once more, so it is tested only when a catcher is set.
    if (cutCatcher() && !fits(g.getCurrentFont(), text, area, fit))
        reportCut(text, area);
#if JUCE_MAC
    // The system's text drawing falls back and shapes by itself.
    drawPlainly(g, text, area, justification, fit);
#else
    const auto font = g.getCurrentFont();
    auto* fonts = fontsOf(font);
    if (fonts == nullptr || plain(*fonts, text))
        return drawPlainly(g, text, area, justification, fit);

    const float height = font.getHeight();
    const auto units = utf16(text);
    std::vector<Line> lines;
    if (fit.lines <= 0)
    {
        // One line as drawText lays it: line breaks count as spaces.
        auto flat = units;
        for (auto& c : flat)
            if (c == u'\n' || c == u'\r' || c == u'\t')
                c = u' ';
        // Without elision the line keeps its full width and may run past the box.
        lines.push_back(fit.elide ? elided(*fonts, flat, 0, (int)flat.size(), height, area.getWidth())
                                  : layOut(*fonts, flat, 0, (int)flat.size(), height));
    }
    else
        lines = wrapped(*fonts, units, height, area.getWidth(), fit.lines);

    const float block = height * (float)lines.size();
    float top = area.getY();
    if (justification.testFlags(juce::Justification::bottom))
        top = area.getBottom() - block;
    else if (justification.testFlags(juce::Justification::verticallyCentred))
        top = area.getY() + (area.getHeight() - block) / 2.0f;

    juce::GlyphArrangement arrangement;
    for (const auto& line : lines)
    {
        float left = area.getX();
        if (justification.testFlags(juce::Justification::right))
            left = area.getRight() - line.width;
        else if (justification.testFlags(juce::Justification::horizontallyCentred))
            left = area.getX() + (area.getWidth() - line.width) / 2.0f;
        const float baseline = top + font.getAscent();
        for (const auto& glyph : line.glyphs)
            arrangement.addGlyph(juce::PositionedGlyph(font, glyph.character, glyph.number, left + glyph.x,
                                                       baseline + glyph.y, glyph.width,
                                                       u_isWhitespace((UChar32)glyph.character)));
        top += height;
    }
    arrangement.draw(g);
#endif
}

void draw(juce::Graphics& g, const String& text, juce::Rectangle<int> area, juce::Justification justification,
          Fit fit)
{
#if !JUCE_MAC
    // Whole-pixel boxes go to the framework as they are, so that its rounding stays the same.
    auto* fonts = fontsOf(g.getCurrentFont());
    if (fonts == nullptr || plain(*fonts, text))
    {
        // This branch returns without reaching the other overload, so it reports the cut itself;
        // other text is reported there, and no text twice.
        if (cutCatcher() && !fits(g.getCurrentFont(), text, area.toFloat(), fit))
            reportCut(text, area.toFloat());
        if (fit.lines <= 0)
            g.drawText(text, area, justification, fit.elide);
        else if (fit.lines == 1 || fitsOnOneLine(g.getCurrentFont(), text, (float)area.getWidth()))
            g.drawFittedText(text, area, justification, fit.lines, fit.minimumHorizontalScale);
        else
            drawPlainly(g, text, area.toFloat(), justification, fit);
        return;
    }
#endif
    draw(g, text, area.toFloat(), justification, fit);
}

bool isPlain(const juce::Font& font, const String& text)
{
#if JUCE_MAC
    juce::ignoreUnused(font, text);
    return true;
#else
    auto* fonts = fontsOf(font);
    return fonts == nullptr || plain(*fonts, text);
#endif
}

float width(const juce::Font& font, const String& text)
{
#if !JUCE_MAC
    // Uses the same layout as draw, on one line. Line breaks aren't turned into spaces here; fits
    // does that before it calls.
    auto* fonts = fontsOf(font);
    if (fonts != nullptr && !plain(*fonts, text))
    {
        const auto units = utf16(text);
        return layOut(*fonts, units, 0, (int)units.size(), font.getHeight()).width;
    }
#endif
    return font.getStringWidthFloat(text);
}

bool fits(const juce::Font& font, const String& text, juce::Rectangle<float> area, Fit fit)
{
#if !JUCE_MAC
    auto* fonts = fontsOf(font);
    if (fonts != nullptr && !plain(*fonts, text))
    {
        const float height = font.getHeight();
        // As for plain text, the height isn't tested when no number of lines is given.
        if (fit.lines <= 0)
            return width(font, text.replaceCharacters("\r\n\t", "   ")) <= area.getWidth() + 0.5f;
        // One line more than allowed shows text that would have been cut.
        const auto lines = wrapped(*fonts, utf16(text), height, area.getWidth(), fit.lines + 1);
        // A line can still be too wide when a single character, or the ellipsis alone, is wider
        // than the box. Otherwise the count decides: with two lines allowed, text that needs three
        // comes back as three and fails.
        for (const auto& line : lines)
            if (line.width > area.getWidth() + 0.5f)
                return false;
        return (int)lines.size() <= fit.lines && height * (float)lines.size() <= area.getHeight() + 1.0f;
    }
#endif
    return fitsPlainly(font, text, area, fit);
}

void setCutCatcher(std::function<void(const String& text, juce::Rectangle<float> area)> catcher)
{
    // An empty function turns the reports off, and with them the extra measuring in draw.
    cutCatcher() = std::move(catcher);
}

void reportCut(const String& text, juce::Rectangle<float> area)
{
    // Does nothing while no catcher is set.
    if (auto& catcher = cutCatcher())
        catcher(text, area);
}

String upper(const String& text)
{
#if JUCE_MAC
    CFStringRef source = text.toCFString();
    // A maximum length of 0 means no limit, so the text can grow, as "ß" does when it becomes
    // "SS".
    CFMutableStringRef s = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, source);
    // A fixed English locale gives the same capitals whatever the user's language; Turkish rules
    // would turn "i" into a dotted capital.
    CFLocaleRef english = CFLocaleCreate(kCFAllocatorDefault, CFSTR("en"));
    CFStringUppercase(s, english);
    const auto result = String::fromCFString(s);
    // The three objects were created here, so each is released once, after the result has been
    // copied out.
    CFRelease(english);
    CFRelease(s);
    CFRelease(source);
    return result;
#else
    const auto source = utf16(text);
    UErrorCode error = U_ZERO_ERROR;
    // A first call without a buffer only measures. It reports an overflow, which is expected and
    // so isn't treated as a failure below: "straße" has 6 units and needs 7.
    const int32_t needed = u_strToUpper(nullptr, 0, source.data(), (int32_t)source.size(), "en", &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error))
        return text.toUpperCase();
    // One more unit leaves room for the closing zero.
    std::u16string result((size_t)needed + 1, u'\0');
    // ICU functions return at once when handed an error, so the overflow from measuring has to be
    // cleared.
    error = U_ZERO_ERROR;
    u_strToUpper(result.data(), needed + 1, source.data(), (int32_t)source.size(), "en", &error);
    if (U_FAILURE(error))
        return text.toUpperCase();
    // Drops the spare unit; c_str() still ends in the zero that the String constructor reads up
    // to.
    result.resize((size_t)needed);
    return String(
        juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(result.c_str())));
#endif
}
} // namespace lumaret::typeset
