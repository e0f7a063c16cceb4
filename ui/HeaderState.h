#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** What the window's header shows: worked out by the library (Library::headerState), shown by the
    Header. */
struct HeaderState
{
    // The manager's own update ("Update Lumaret to …", "Updating Lumaret… 40%"); empty hides it.
    String updateText;
    bool updateEnabled = false;
    String updateTooltip;
    // The number of products "Update all" updates; shown from two on, when `updateAllShown`.
    int updatable = 0;
    bool updateAllShown = false;
    bool updateAllEnabled = false;
    // Offline: the note and "Try again" beside it.
    bool offline = false;
    String offlineNote;
    bool retryEnabled = false;
    bool searchShown = false;
};
} // namespace lumaret
