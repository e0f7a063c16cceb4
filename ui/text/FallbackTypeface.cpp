#include "ui/text/FallbackTypeface.h"

namespace lumaret::typeset
{
namespace
{
// Glyph numbers at and above this mark name a font of the set and a glyph id in it; below it they
// are the embedded typeface's (its characters, at most U+10FFFF).
constexpr int byId = 0x40000000;

bool isById(int glyphNumber)
{
    return glyphNumber >= byId;
}

// Undoes fontGlyph: font 2, id 5 is 0x40020005; less byId that is 0x20005, and the shift leaves 2.
// Only meaningful when isById holds.
int fontOf(int glyphNumber)
{
    return (glyphNumber - byId) >> 16;
}

unsigned idOf(int glyphNumber)
{
    return (unsigned)glyphNumber & 0xffffu;
}
} // namespace

// The base class is built before the members, so the name and style are read before
// embeddedTypeface is moved from.
FallbackTypeface::FallbackTypeface(juce::Typeface::Ptr embeddedTypeface, std::shared_ptr<FontSet> fonts)
    : Typeface(embeddedTypeface->getName(), embeddedTypeface->getStyle()),
      embedded(std::move(embeddedTypeface)), set(std::move(fonts))
{
}

int FallbackTypeface::fontGlyph(int font, unsigned id)
{
    // The id keeps 16 bits, so it can't spill into the font number; a font number must stay below
    // 0x4000 for the sum to fit an int.
    return byId + (font << 16) + (int)(id & 0xffffu);
}

float FallbackTypeface::getAscent() const
{
    return embedded->getAscent();
}

float FallbackTypeface::getDescent() const
{
    return embedded->getDescent();
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return embedded->getHeightToPointsFactor();
}

float FallbackTypeface::getStringWidth(const String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions(text, glyphs, offsets);
    // The offsets start with 0 and end with the pen after the last glyph, so empty text measures
    // 0.
    return offsets.getLast();
}

void FallbackTypeface::getGlyphPositions(const String& text, juce::Array<int>& glyphs,
                                         juce::Array<float>& xOffsets)
{
    // Runs the embedded typeface has go to it whole, so that they keep its kerning.
    xOffsets.add(0.0f);
    float x = 0.0f;
    auto t = text.getCharPointer();
    while (!t.isEmpty())
    {
        auto end = t;
        while (!end.isEmpty() && set->fontFor(*end) == 0)
            ++end;
        if (end != t)
        {
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            embedded->getGlyphPositions(String(t, end), runGlyphs, runOffsets);
            glyphs.addArray(runGlyphs);
            // Starts at 1 because a run's offset 0 is the pen position already in xOffsets. With x
            // at 10, run offsets 0, 5, 9 add 15 and 19, which keeps one offset more than there are
            // glyphs.
            for (int i = 1; i < runOffsets.size(); ++i)
                xOffsets.add(x + runOffsets[i]);
            x += runOffsets.getLast();
            t = end;
            continue;
        }
        const auto c = t.getAndAdvance();
        const int font = set->fontFor(c);
        const auto id = set->glyphOf(font, c);
        glyphs.add(fontGlyph(font, id));
        x += set->advance(font, id);
        xOffsets.add(x);
    }
}

bool FallbackTypeface::getOutlineForGlyph(int glyphNumber, juce::Path& path)
{
    if (!isById(glyphNumber))
        return embedded->getOutlineForGlyph(glyphNumber, path);
    path = set->outline(fontOf(glyphNumber), idOf(glyphNumber));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph(int glyphNumber,
                                                        const juce::AffineTransform& transform,
                                                        float fontHeight)
{
    if (!isById(glyphNumber))
        return embedded->getEdgeTableForGlyph(glyphNumber, transform, fontHeight);
    const auto& path = set->outline(fontOf(glyphNumber), idOf(glyphNumber));
    if (path.isEmpty())
        return nullptr;
    // The caller owns the table. The bounds get one spare pixel on the left and right.
    return new juce::EdgeTable(
        path.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1, 0), path, transform);
}
} // namespace lumaret::typeset
