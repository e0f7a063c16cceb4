#include "ui/ReadOut.h"

namespace lumaret
{
ReadOut::ReadOut(juce::AccessibilityRole roleToUse) : role(roleToUse)
{
    setInterceptsMouseClicks(false, false);
}

void ReadOut::set(const String& title, const String& description, const String& value)
{
    // The framework tells the platform when the title or description changes; a value only here.
    setTitle(title);
    setDescription(description);
    if (value != shownValue)
    {
        shownValue = value;
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    }
}

std::unique_ptr<juce::AccessibilityHandler> ReadOut::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(
        *this, role, juce::AccessibilityActions{},
        juce::AccessibilityHandler::Interfaces{std::make_unique<ShownValue>([this] { return shownValue; })});
}
} // namespace lumaret
