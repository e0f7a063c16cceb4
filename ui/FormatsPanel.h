#pragma once

#include "ui/LumaretLook.h"
#include "ui/PressButton.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumaret
{
/** "Plug-in formats…": a box over the view with one tick box per kind of component (VST3, Audio
    Unit, CLAP, AAX, VST2, standalone app) and "Done". A tick takes effect at once through onChoose;
    the owner answers (and may ask about the products concerned). Tab moves between the boxes,
    Space ticks, Escape or "Done" closes. */
class FormatsPanel : public juce::Component
{
public:
    /** A panel showing each kind of formats::kinds() ticked where `chosen` holds it. */
    FormatsPanel(const StringArray& chosen, const LumaretLook& look);

    /** Ticks the boxes anew (after the owner's choice took effect or failed), without reporting. */
    void setChosen(const StringArray& chosen);
    /** The kinds ticked now, in the order of formats::kinds(). */
    StringArray chosen() const;
    /** The tick box of a kind, or nullptr for a key that is no kind. */
    juce::ToggleButton* box(const String& kind);

    /** The user ticked (true) or cleared (false) a kind. */
    std::function<void(const String& kind, bool chosen)> onChoose;
    /** The user closed the panel. */
    std::function<void()> onClose;

    PressButton done;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    /** The first box takes the keyboard when the panel appears. */
    void visibilityChanged() override;

private:
    /** The box itself, centred in the view's bounds. */
    juce::Rectangle<int> card() const;

    const LumaretLook& look;
    std::vector<std::unique_ptr<juce::ToggleButton>> boxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FormatsPanel)
};
} // namespace lumaret
