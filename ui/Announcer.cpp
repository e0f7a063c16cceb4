/*
 * Passes a text to the platform's screen reader, or to the catcher when one is set. No lock guards
 * the catcher, so it must not be replaced while another thread announces.
 */
#include "ui/Announcer.h"

namespace lumaret::announcer
{
namespace
{
std::function<void(const String&)>& caught()
{
    static std::function<void(const String&)> catcher;
    return catcher;
}
} // namespace

void announce(const String& text, bool urgent)
{
    if (text.isEmpty())
        return;
    // The catcher gets the text alone, without its urgency.
    if (auto& catcher = caught())
        return catcher(text);
    juce::AccessibilityHandler::postAnnouncement(
        text, urgent ? juce::AccessibilityHandler::AnnouncementPriority::high
                     : juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void setCatcher(std::function<void(const String&)> catcher)
{
    caught() = std::move(catcher);
}
} // namespace lumaret::announcer
