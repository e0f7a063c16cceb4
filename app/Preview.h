#pragma once

#include "app/App.h"

namespace lumaret
{
/** Renders one state of the interface into a file and quits. */
class App::Preview : private juce::Timer
{
public:
    explicit Preview(const juce::StringArray& tokens);
    ~Preview() override;

private:
    void timerCallback() override;

    juce::StringArray tokens;
};
} // namespace lumaret
