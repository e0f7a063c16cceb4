#pragma once

#include "ui/HeaderState.h"
#include "ui/LumaretLook.h"
#include "ui/PressButton.h"
#include "ui/ReadOut.h"
#include "ui/SearchField.h"

#include <functional>

namespace lumaret
{
/** The band at the top of the window: the wordmark, the search field, "Update all", the manager's
    own update, and offline the note with "Try again"; the "•••" keeps the right end.

    It holds no state of its own: its owner pushes what it shows through `show` and hears what the
    user did through the callbacks. Its bounds start at its owner's origin, so that positions read
    alike in both. */
class Header : public juce::Component
{
public:
    static constexpr int height = 76;
    // The left and right margin, which the list below lines up with.
    static constexpr int margin = 32;

    /** What the header shows, as its owner computes it. */
    using State = HeaderState;

    /** Fonts come from `look`, which must outlive the header. */
    explicit Header(const LumaretLook& look);

    /** Shows `state`: buttons, their texts and the note, laid out afresh. */
    void show(const State& state);
    /** What is typed in the search field as a search compares it; empty while it is hidden. */
    String typed() const;

    std::function<void()> onUpdateLumaret, onUpdateAll, onRetry, onMore;
    // The search changed: typed (the list shows its first matches) or cleared with Escape.
    std::function<void()> onSearchTyped, onSearchCleared;

    PressButton updateButton;
    PressButton updateAllButton;
    // Offline, beside the note.
    PressButton retryButton;
    // The "•••": the manager's own settings and help.
    PressButton headerMore;
    SearchField search;

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Ignored by screen readers itself: its parts are read as the window's own. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    /** The link buttons at the right end of `line`, the search field in what is left. */
    void layoutControls(juce::Rectangle<int> line);

    const LumaretLook& look;
    State shown;
    // The painted offline note as a screen reader reads it, and where it is painted.
    ReadOut note;
    juce::Rectangle<int> noteArea;
};
} // namespace lumaret
