#pragma once

#include "core/Juce.h"

// The six colours every view draws with.
namespace lumaret::palette
{
/** Window and view background; text-editor background; the text on primary buttons. */
inline const juce::Colour background{0xff000000};
/** Main text; the outline of a hovered or focused outline button; menu and alert text. */
inline const juce::Colour text{0xffece9e2};
/** Secondary text; a quiet button's text while not hovered. */
inline const juce::Colour muted{0xff8c8a84};
/** Dividers; button, text-editor and menu outlines; the highlighted menu row; alert outline. */
inline const juce::Colour line{0xff3a3936};
/** Primary button fill; link text; progress bars; the caret; text selection (at 35 %). */
inline const juce::Colour accent{0xffc8ff3d};
/** Text that reports a failure. */
inline const juce::Colour error{0xffff8a7a};
} // namespace lumaret::palette
