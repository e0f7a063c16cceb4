#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** The manager's one top-level window, a plain frame around the main view. */
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow();

    void closeButtonPressed() override;
};
} // namespace lumaret
