#pragma once

#include "ui/LumaretLook.h"

#include <functional>
#include <vector>

namespace lumaret
{
/** One line of the guided setup's checklist; `stage` is 0 for the download, 1 for the verify and 2
    for a component. */
struct SetupLine
{
    String label;
    String detail;
    int stage = 0;
};

/** Everything one frame of the guided setup shows, gathered by the overlay from its state. */
struct SetupPicture
{
    int railIndex = 0;                        // 0 on the install step, 1 on the ready step
    float railPosition = 0.0f;                // where the rail's bar is on its way between the two
    std::function<float(float delay)> appear; // the entrance easing, 0 to 1
    double now = 0.0;                         // seconds, for the pulse of the line in progress

    // The install step.
    String name; // empty while the product is unknown
    String status;
    String notes; // the release's notes, shown under the status line where there is room
    std::vector<SetupLine> lines;
    int stage = -1;                 // as SetupView::currentStage
    double downloadFraction = -1.0; // the download line's bar; below 0 for none
    String note;
    bool noteIsError = false;
    int noteRight = 0; // the note stops short of the primary button

    // The ready step.
    bool showOwn = false; // the card of the standalone app
    bool showDaw = false; // the card of the plug-ins
    String title;         // "Aurora is ready."
    String heading;       // the line over the cards; none without cards
    juce::Rectangle<int> ownCard;
    juce::Rectangle<int> dawCard;
};

/** Draws the guided setup's frames; holds nothing between them. */
namespace setuppainter
{
/** The rail's label of step 0 (install) or 1 (ready). */
String railLabel(int index);

/** The ready step's card of the standalone app (own) or of the plug-ins: its title and sentence. */
String cardTitle(bool own);
String cardText(bool own, const String& name);

/** How far a checklist line of this stage is when the install is at `stage` (as
    SetupView::currentStage): "Done", "In progress" or "To do", as its mark shows it. */
String lineState(int lineStage, int stage);

/** Draws the rail and the step the picture is on into bounds. */
void paint(juce::Graphics& g, juce::Rectangle<int> bounds, const SetupPicture& picture,
           const LumaretLook& look);
} // namespace setuppainter
} // namespace lumaret
