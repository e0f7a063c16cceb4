#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** A painted part of a view as a screen reader reads it: it draws nothing and takes no clicks, so
    the picture under it stays the owner's, but it carries the part's role, title, description and
    value to the platform's accessibility layer. The owner places it over what it describes. */
class ReadOut : public juce::Component
{
public:
    explicit ReadOut(juce::AccessibilityRole role = juce::AccessibilityRole::staticText);

    /** What the reader says: the title first, then the value, then the description. Tells the
        platform about whatever changed. */
    void set(const String& title, const String& description = {}, const String& value = {});

    String value() const { return shownValue; }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    const juce::AccessibilityRole role;
    String shownValue;
};

/** A read-only value interface over a function: the progress of a row, the state of a line. */
class ShownValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit ShownValue(std::function<String()> read) : read(std::move(read)) {}

    bool isReadOnly() const override { return true; }
    String getCurrentValueAsString() const override { return read(); }
    void setValueAsString(const String&) override {}

private:
    std::function<String()> read;
};
} // namespace lumaret
