/*
 * Draws one frame of the guided setup from a SetupPicture and keeps nothing between frames.
 * paint() puts the rail on top and then the install or the ready step, chosen by railIndex. The
 * bands come from setuplayout; the cards and the note's right edge come with the picture, because
 * they depend on which buttons show and how wide they are. Entrances are calls to picture.appear
 * with growing delays, so that function must be set before painting; offsets and alphas follow
 * from the 0 to 1 it returns.
 */
#include "ui/SetupPainter.h"

#include "ui/Palette.h"
#include "ui/SetupLayout.h"
#include "ui/text/Typeset.h"

#include <cmath>
#include "ui/WindowText.h"

namespace lumaret::setuppainter
{
namespace
{
// Each of the two steps gets a column c wide: a third of the bounds, but at most 150. With bounds
// 600 wide, that is 150: 20 for the number, a gap of 4 and 126 for the label.
void paintRail(juce::Graphics& g, juce::Rectangle<int> bounds, const SetupPicture& picture,
               const LumaretLook& look)
{
    const auto x = (float)bounds.getX(), y = (float)bounds.getY(), w = (float)bounds.getWidth();
    const auto rh = (float)setuplayout::rail(bounds).getHeight();
    const auto c = juce::jmax(juce::jmin(w / 3.0f, 150.0f), 0.0f);
    const auto nw = juce::jmin(c, 20.0f);
    const auto lw = juce::jmax(c - nw - 4.0f, 0.0f);
    const int current = picture.railIndex;

    for (int k = 0; k < 2; ++k)
    {
        const auto left = x + (float)k * c;
        // The step on show takes the accent colour, a later one is dimmed, and one already passed
        // goes back to plain text.
        g.setColour(k == current  ? palette::accent
                    : k > current ? palette::line.brighter(0.3f)
                                  : palette::text);
        g.setFont(look.display(22.0f));
        typeset::draw(g, String(k + 1), juce::Rectangle<float>(left, y, nw, rh),
                      juce::Justification::centredLeft, {0, false});
        g.setColour(k > current ? palette::muted : palette::text);
        g.setFont(look.body(14.5f));
        typeset::draw(g, text::railLabel(k), juce::Rectangle<float>(left + nw + 4.0f, y, lw, rh),
                      juce::Justification::centredLeft, {0, false});
    }

    g.setColour(palette::line);
    g.fillRect(juce::Rectangle<float>(x, y + rh + 2.0f, w, 1.0f));
    g.setColour(palette::accent);
    // The bar is 2 high and starts half a pixel above the 1 high line, which centres it on that
    // line. It ends 0.55 of a column into its step: with c at 150, at 82.5 for position 0 and at
    // 232.5 for position 1.
    g.fillRect(juce::Rectangle<float>(x, y + rh + 1.5f, (picture.railPosition + 0.55f) * c, 2.0f));
}

// The mark in front of a checklist line: a tick when done, a pulsing dot when under way, a ring when
// still to come.
void paintMark(juce::Graphics& g, float ix, float t, int lineStage, const SetupPicture& picture, float e)
{
    // A picture stage of -1 is below every line's stage, so all marks are rings; 3 is above them
    // all, so all are ticks. Components share stage 2 and therefore pulse together.
    if (lineStage < picture.stage)
    {
        juce::Path tick;
        tick.startNewSubPath(ix + 0.5f, t + 20.55f);
        tick.lineTo(ix + 4.68f, t + 24.4f);
        tick.lineTo(ix + 11.5f, t + 15.82f);
        g.setColour(palette::accent.withMultipliedAlpha(e));
        g.strokePath(tick,
                     juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (lineStage == picture.stage)
    {
        // The fraction of phase runs from 0 to 1, 1.4 times a second. The ring grows with it from
        // 12 to 24 across and fades: at 0.5 it is 18 across with an alpha of 0.3 * e. Shifting its
        // corner by 6 * pulse keeps its centre at ix + 6, t + 20, where the dot's centre is.
        const auto phase = picture.now * 1.4;
        const auto pulse = (float)(phase - std::floor(phase));
        g.setColour(palette::accent.withAlpha(e * (1.0f - pulse) * 0.6f));
        g.drawEllipse(ix - 6.0f * pulse, t + 14.0f - 6.0f * pulse, 12.0f + 12.0f * pulse,
                      12.0f + 12.0f * pulse, 1.2f);
        g.setColour(palette::accent.withMultipliedAlpha(e));
        g.fillEllipse(ix + 2.0f, t + 16.0f, 8.0f, 8.0f);
    }
    else
    {
        g.setColour(palette::line.brighter(0.2f).withMultipliedAlpha(e));
        g.drawEllipse(ix + 2.0f, t + 16.0f, 8.0f, 8.0f, 1.2f);
    }
}

void paintInstallStep(juce::Graphics& g, juce::Rectangle<int> bounds, const SetupPicture& picture,
                      const LumaretLook& look)
{
    const int n = (int)picture.lines.size();
    // SetupView::layoutButtons() calls this with the same line count and notes test; if the two
    // differed, the painted bands would part from the buttons.
    const auto areas = setuplayout::install(bounds, n, picture.notes.isNotEmpty());
    {
        // The title rises into its band.
        juce::Graphics::ScopedSaveState band(g);
        g.reduceClipRegion(areas.title);
        // When the entrance starts, s is the band's full height of 70, so the title lies wholly
        // below the clip; at the end s is 0.
        const int s = juce::roundToInt((float)areas.title.getHeight() * (1.0f - picture.appear(0.0f)));
        g.setColour(palette::text);
        g.setFont(look.display(64.0f));
        typeset::draw(g, typeset::upper(picture.name), areas.title.translated(0, s),
                      juce::Justification::bottomLeft);
    }

    g.setColour(palette::text.withMultipliedAlpha(picture.appear(0.1f)));
    g.setFont(look.body(15.5f));
    typeset::draw(g, picture.status, areas.status, juce::Justification::centredLeft);
    if (!areas.notes.isEmpty())
    {
        g.setColour(palette::muted.withMultipliedAlpha(picture.appear(0.1f)));
        g.setFont(look.body(13.5f));
        // The band is 20 high per line, so a height of 60 gives 3 lines.
        typeset::draw(g, picture.notes, areas.notes, juce::Justification::topLeft,
                      {areas.notes.getHeight() / 20, true, 1.0f});
    }

    const int x = bounds.getX(), w = bounds.getWidth();
    const int ic = juce::jmin(w, 28);
    const int lw = juce::jmin(w - ic, 180);
    // The mark is 12 wide and centred in its column: with the full 28, it starts 8 from the left
    // edge.
    const float ix = (float)x + (float)(ic - 12) / 2.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto& line = picture.lines[(size_t)i];
        // Lines start 0.07 seconds apart. SetupView::animating() works out the end of the last
        // entrance from these same delays, so they have to change together.
        const float e = picture.appear(0.18f + 0.07f * (float)i);
        // Each line slides up into place as it appears.
        auto area = setuplayout::line(areas, i).translated(0, juce::roundToInt(10.0f * (1.0f - e)));
        const auto t = (float)area.getY();

        paintMark(g, ix, t, line.stage, picture, e);

        g.setColour((line.stage > picture.stage ? palette::muted : palette::text).withMultipliedAlpha(e));
        g.setFont(look.body(15.5f));
        area.removeFromLeft(ic);
        typeset::draw(g, line.label, area.removeFromLeft(lw), juce::Justification::centredLeft);
        g.setColour(palette::muted.withMultipliedAlpha(e));
        g.setFont(look.body(13.5f));
        typeset::draw(g, line.detail, area, juce::Justification::centredRight);

        // The divider under the line; under the download line it doubles as the download's bar.
        const auto divider = juce::Rectangle<int>(x + 28, area.getBottom() - 1, w - 28, 1);
        g.setColour(palette::line.withMultipliedAlpha(e));
        g.fillRect(divider);
        // The bar covers 38.5 to 40.5 below the line's top, centred on the divider at 39 to 40.
        // With a divider 600 wide and a fraction of 0.25 it is 150 long; a negative fraction draws
        // none.
        if (line.stage == 0 && picture.stage == 0 && picture.downloadFraction >= 0.0)
        {
            g.setColour(palette::accent);
            g.fillRect(divider.toFloat().withY(t + 38.5f).withHeight(2.0f).withWidth(
                juce::jmax((float)divider.getWidth() * (float)picture.downloadFraction, 0.0f)));
        }
    }

    if (picture.note.isNotEmpty())
    {
        g.setColour(picture.noteIsError ? palette::error : palette::muted);
        g.setFont(look.body(14.0f));
        typeset::draw(g, picture.note, areas.note.withRight(picture.noteRight), juce::Justification::topLeft,
                      {2});
    }
}

void paintCard(juce::Graphics& g, juce::Rectangle<int> card, float e, const String& title, const String& text,
               const LumaretLook& look)
{
    // The card slides up into place; its text leaves room for the button at its right.
    auto area = card.translated(0, juce::roundToInt(10.0f * (1.0f - e)));
    const auto divider = area.removeFromBottom(1);
    auto words = area.withTrimmedRight(200);
    // A card 76 high gives the title its upper 38, set at the bottom, and the text 34 from 4 below
    // that, so the two stay together around the card's middle.
    const int half = card.getHeight() / 2;
    auto upper = words.removeFromTop(half);

    g.setColour(palette::text.withMultipliedAlpha(e));
    g.setFont(look.body(17.0f));
    typeset::draw(g, title, upper.withTrimmedTop(8), juce::Justification::bottomLeft);
    g.setColour(palette::muted.withMultipliedAlpha(e));
    g.setFont(look.body(14.5f));
    typeset::draw(g, text, words.withTrimmedTop(4).withHeight(juce::jmax(card.getHeight() - half - 4, 0)),
                  juce::Justification::topLeft, {2});
    g.setColour(palette::line.withMultipliedAlpha(e));
    g.fillRect(divider);
}

void paintReadyStep(juce::Graphics& g, juce::Rectangle<int> bounds, const SetupPicture& picture,
                    const LumaretLook& look)
{
    const auto areas = setuplayout::ready(bounds);
    const float e0 = picture.appear(0.0f);
    // Heading and subheading share this offset and rise as one, although the subheading fades in
    // 0.08 seconds later.
    const int s = juce::roundToInt(12.0f * (1.0f - e0));

    g.setColour(palette::text.withMultipliedAlpha(e0));
    g.setFont(look.body(26.0f));
    typeset::draw(g, picture.title, areas.heading.translated(0, s), juce::Justification::centredLeft);
    g.setColour(palette::muted.withMultipliedAlpha(picture.appear(0.08f)));
    g.setFont(look.body(15.0f));
    typeset::draw(g, picture.heading, areas.subheading.translated(0, s), juce::Justification::centredLeft);

    if (picture.showOwn)
        paintCard(g, picture.ownCard, picture.appear(0.16f), text::cardTitle(true),
                  text::cardText(true, picture.name), look);
    // Without the app's card, the plug-ins' card stands in the first place and so takes the first
    // card's delay.
    if (picture.showDaw)
        paintCard(g, picture.dawCard, picture.appear(picture.showOwn ? 0.24f : 0.16f), text::cardTitle(false),
                  text::cardText(false, picture.name), look);
}
} // namespace

void paint(juce::Graphics& g, juce::Rectangle<int> bounds, const SetupPicture& picture,
           const LumaretLook& look)
{
    paintRail(g, bounds, picture, look);
    if (picture.railIndex == 0)
        paintInstallStep(g, bounds, picture, look);
    else
        paintReadyStep(g, bounds, picture, look);
}
} // namespace lumaret::setuppainter
