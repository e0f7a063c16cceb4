#pragma once

#include "core/Juce.h"

// Where each part of the guided setup goes, cut from the overlay's bounds top down. The painters
// and the button layout both take their places from here.
namespace lumaret::setuplayout
{
/** Height of one checklist line. */
constexpr int lineHeight = 40;

/** The install step's bands. */
struct InstallAreas
{
    juce::Rectangle<int> rail;    // the step numbers and their labels
    juce::Rectangle<int> title;   // the product's name
    juce::Rectangle<int> status;  // the sentence under it
    juce::Rectangle<int> notes;   // the release's notes under that, 20 per line; empty without
    juce::Rectangle<int> lines;   // the checklist, lineHeight per line
    juce::Rectangle<int> note;    // the note under the checklist
    juce::Rectangle<int> actions; // the band of the primary (40 high) and secondary (32) buttons
};

/** The ready step's bands. */
struct ReadyAreas
{
    juce::Rectangle<int> heading;    // "<name> is ready."
    juce::Rectangle<int> subheading; // "Two ways to use it."
    juce::Rectangle<int> firstCard;  // the upper card
    juce::Rectangle<int> secondCard; // the card below it
    juce::Rectangle<int> done;       // the "Done" button at the bottom right
};

/** The rail's band at the top of either step: the step numbers and labels over a 2-pixel bar. */
juce::Rectangle<int> rail(juce::Rectangle<int> bounds);

/** The install step's bands for a checklist of this many lines. withNotes makes room for one line
    of release notes under the status line, and up to two more where the bounds have room to spare. */
InstallAreas install(juce::Rectangle<int> bounds, int lineCount, bool withNotes = false);

/** The ready step's bands. */
ReadyAreas ready(juce::Rectangle<int> bounds);

/** Line i of the checklist. */
juce::Rectangle<int> line(const InstallAreas& areas, int i);
} // namespace lumaret::setuplayout
