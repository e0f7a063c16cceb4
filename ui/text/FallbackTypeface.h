#pragma once

#include "ui/text/FontSet.h"

namespace lumaret::typeset
{
/** A typeface that draws what the embedded typeface has exactly as that one does (the same glyphs,
    widths and kerning), and each character it lacks in the font of the system that has it, one
    character after another (no shaping: typeset::draw shapes what needs it). Every text the
    framework draws with a font on it (editors, menus, alerts, buttons) falls back this way.

    Glyph numbers: the embedded typeface's own (its characters) pass through; a glyph of the set's
    fonts by id is fontGlyph(font, id). */
class FallbackTypeface : public juce::Typeface
{
public:
    /** Draws with `embedded` and, where it lacks a character, with `fonts` (whose font 0 is the
        same embedded font). Takes the embedded typeface's name and style. */
    FallbackTypeface(juce::Typeface::Ptr embedded, std::shared_ptr<FontSet> fonts);

    /** The glyph number of glyph `id` of the set's font `font`. */
    static int fontGlyph(int font, unsigned id);
    /** The set this typeface draws with. */
    FontSet& fonts() const { return *set; }

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth(const String& text) override;
    void getGlyphPositions(const String& text, juce::Array<int>& glyphs,
                           juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph(int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph(int glyphNumber, const juce::AffineTransform& transform,
                                          float fontHeight) override;

private:
    juce::Typeface::Ptr embedded;
    std::shared_ptr<FontSet> set;
};
} // namespace lumaret::typeset
