#pragma once

#include "core/Juce.h"

#include <memory>

namespace lumaret::typeset
{
/** One of the interface's typefaces with the fonts of the system that stand in for it: the
    embedded font draws every character it has; a character it lacks goes to the first font of the
    system that has it, in the order the system's font configuration sorts them for this weight
    (fontconfig; on the Mac the system falls back by itself and this set holds the embedded font
    only). Fonts of the system are looked for only when a character needs one, and opened once.

    Glyph outlines are in the units of the framework's typefaces: the embedded font's ascent plus
    descent is 1, and every stand-in is scaled to the embedded font's em, baseline at 0. */
class FontSet
{
public:
    /** The embedded font in these bytes (kept by the caller for the set's life); bold picks bold
        stand-ins. */
    FontSet(const void* data, size_t size, bool bold);
    ~FontSet();

    /** Which font draws this character: 0 the embedded one (also when no font has it: then it
        draws its own missing-glyph box, as before), a higher number a stand-in. */
    int fontFor(juce::juce_wchar c);
    /** Whether font number `font` (as fontFor gives) has this character. */
    bool has(int font, juce::juce_wchar c);
    /** The glyph id of a character in a font; 0 when it has none. */
    unsigned glyphOf(int font, juce::juce_wchar c);
    /** A glyph's advance in outline units. */
    float advance(int font, unsigned glyph);
    /** A glyph's outline (cached); empty for a space or a glyph without one. */
    const juce::Path& outline(int font, unsigned glyph);
    /** Font units to outline units for a font. */
    float unitScale(int font);
    /** The HarfBuzz font (hb_font_t*) of a font, in font units. */
    void* shapingFont(int font);
    /** How many fonts the set has opened (the embedded one included). */
    int fontsOpened() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace lumaret::typeset
