#pragma once

#include "core/Juce.h"

#include <functional>

// How the interface draws its words: every script, shaped and in reading order, with the
// embedded fonts wherever they have the characters.
namespace lumaret::typeset
{
/** How text fits its box: lines 0 is one line, cut with "…" when too long (or only clipped when
    elide is false); n ≥ 1 wraps into at most n lines, the last cut with "…". On one line (n = 1)
    a horizontal scale down to minimumHorizontalScale may squeeze a Latin text before it is cut
    (0: the framework's default), as the framework's fitted text does; wrapped lines keep their
    full width. */
struct Fit
{
    int lines = 0;
    bool elide = true;
    float minimumHorizontalScale = 0.0f;
};

/** Draws text into area with the graphics' font and colour. Text that the font's own typeface has
    entirely, with no right-to-left or shaped script in it, is drawn by the framework exactly as
    drawText (lines 0) or drawFittedText do; anything else is laid out here: ordered by the Unicode
    bidirectional algorithm, each run shaped with HarfBuzz in the font that has its characters,
    wrapped at the line breaks Unicode allows. */
void draw(juce::Graphics& g, const String& text, juce::Rectangle<float> area,
          juce::Justification justification, Fit fit = {});
/** The same for a box in whole pixels. */
void draw(juce::Graphics& g, const String& text, juce::Rectangle<int> area, juce::Justification justification,
          Fit fit = {});

/** Whether the framework draws text in this font as draw would: the font's typeface has every
    character, and none is written right to left or needs shaping. */
bool isPlain(const juce::Font& font, const String& text);

/** The width text takes on one line in this font, as draw lays it out. */
float width(const juce::Font& font, const String& text);

/** Whether text in this font fits area as draw lays it out with fit: nothing cut with "…", clipped,
    squeezed, or wrapped onto more lines than fit allows or the box holds. */
bool fits(const juce::Font& font, const String& text, juce::Rectangle<float> area, Fit fit = {});

/** Hears every text that draw (or reportCut) could not fit its box, with that box; an empty
    catcher hears nothing. The fit checks of the tests listen here. Message thread only. */
void setCutCatcher(std::function<void(const String& text, juce::Rectangle<float> area)> catcher);
/** Tells the catcher of a text drawn by other means that did not fit its box. */
void reportCut(const String& text, juce::Rectangle<float> area);

/** Capitals by Unicode's full case mapping, by the rules of English: ö → Ö, ß → SS, é → É, ή → Ή,
    and i → I (never the Turkish dotted İ). */
String upper(const String& text);
} // namespace lumaret::typeset
