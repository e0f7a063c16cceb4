#include "ui/SetupLayout.h"

namespace lumaret::setuplayout
{
juce::Rectangle<int> rail(juce::Rectangle<int> bounds)
{
    return bounds.withHeight(juce::jmin(bounds.getHeight(), 36));
}

InstallAreas install(juce::Rectangle<int> bounds, int lineCount, bool withNotes)
{
    // Cut from a band as tall as the content, so a short overlay clips rather than squeezes.
    const int content = 300 + lineHeight * lineCount;
    auto area = bounds.withHeight(juce::jmax(bounds.getHeight(), content));
    InstallAreas areas;
    areas.rail = rail(bounds);
    area.removeFromTop(66);
    areas.title = area.removeFromTop(70);
    area.removeFromTop(4);
    areas.status = area.removeFromTop(24);
    if (withNotes)
    {
        // The first line takes the gap under the status line; more lines only the room to spare.
        const int more = juce::jmin(juce::jmax(bounds.getHeight() - content, 0) / 20, 2);
        area.removeFromTop(2);
        areas.notes = area.removeFromTop(20 + 20 * more);
        area.removeFromTop(6);
    }
    else
        area.removeFromTop(28);
    areas.lines = area.removeFromTop(lineHeight * lineCount);
    area.removeFromTop(12);
    areas.note = area.withHeight(40);
    area.removeFromTop(14);
    areas.actions = area.removeFromTop(40);
    return areas;
}

ReadyAreas ready(juce::Rectangle<int> bounds)
{
    auto area = bounds.withHeight(juce::jmax(bounds.getHeight(), 308));
    ReadyAreas areas;
    areas.done = bounds.withTrimmedBottom(20).removeFromBottom(40).removeFromRight(110);
    area.removeFromTop(76);
    areas.heading = area.removeFromTop(36);
    area.removeFromTop(2);
    areas.subheading = area.removeFromTop(22);
    area.removeFromTop(20);
    areas.firstCard = area.removeFromTop(76);
    areas.secondCard = area.removeFromTop(76);
    return areas;
}

juce::Rectangle<int> line(const InstallAreas& areas, int i)
{
    return areas.lines.withTrimmedTop(lineHeight * i).withHeight(lineHeight);
}
} // namespace lumaret::setuplayout
