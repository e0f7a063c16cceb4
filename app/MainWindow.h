#pragma once

#include "core/Juce.h"

namespace lumaret
{
struct Session;

/** The manager's one top-level window, a plain frame around the main view. */
class MainWindow : public juce::DocumentWindow
{
public:
    /** A window on the session, which must outlive it. */
    explicit MainWindow(Session& session);

    void closeButtonPressed() override;
    /** Coming to the front, the view tries the server again when it is offline. */
    void activeWindowStatusChanged() override;
    /** The keyboard focus the window itself is given goes on to the view. */
    void focusGained(FocusChangeType cause) override;
};
} // namespace lumaret
