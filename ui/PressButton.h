#pragma once

#include "core/Juce.h"

#include <utility>

namespace lumaret
{
/** A text button that Space presses as well as Return, as a keyboard user expects, and that tells
    whether a press came as the second click of a double click. */
class PressButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    /** Whether the press being handled came as the second (or later) click of a double click; a
        key press never does. Reading it forgets it. */
    bool takeDoubleClick() { return std::exchange(doubleClicked, false); }

    void mouseDown(const juce::MouseEvent& e) override
    {
        doubleClicked = e.getNumberOfClicks() > 1;
        juce::TextButton::mouseDown(e);
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        doubleClicked = false;
        if (isEnabled() && key == juce::KeyPress::spaceKey)
        {
            triggerClick();
            return true;
        }
        return juce::TextButton::keyPressed(key);
    }

private:
    bool doubleClicked = false;
};
} // namespace lumaret
