#pragma once

#include "core/Juce.h"

#include <memory>

// Reading XML files that come from outside (the Info.plist of whatever bundle sits at a
// destination). The framework's XmlDocument parses a file's bytes as they are and reads past its
// buffer on some that are not UTF-8, and on a "&#x" at the very end; it recurses once per level of
// nesting, so a deeply nested file overflows the stack; and it loops for ever on a processing
// instruction followed by text inside an element. So the text is made valid UTF-8, then walked
// the way the reader would walk it, and any of these, or a DOCTYPE with an internal subset (whose
// entities the reader parses as elements out of sight of the walk), reads as no document.
// Property lists do none of these.
namespace lumaret::xml
{
inline constexpr int maxDepth = 256;

/** True when the framework's reader would, on this valid UTF-8 text, nest elements deeper than
    maxDepth, loop for ever or read past its end, or when the text has a DOCTYPE internal subset. */
bool isUnsafe(const juce::String& text);

/** The file's document element, or null when it can't be read, isn't XML or is unsafe. */
std::unique_ptr<juce::XmlElement> parse(const juce::File& file);
} // namespace lumaret::xml
