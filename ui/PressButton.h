#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** A text button that Space presses as well as Return, as a keyboard user expects. */
class PressButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (isEnabled() && key == juce::KeyPress::spaceKey)
        {
            triggerClick();
            return true;
        }
        return juce::TextButton::keyPressed(key);
    }
};
} // namespace lumaret
