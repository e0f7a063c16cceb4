#pragma once

#include "core/Juce.h"

#include <memory>

// Reading XML files that come from outside (the Info.plist of whatever bundle sits at a
// destination). The framework's reader parses a file's bytes as they are and steps past its
// buffer on some that are not UTF-8, and it recurses once per level of nesting, so a deeply nested
// file overflows the stack. So the text is made valid UTF-8 first, and a file that nests too
// deeply reads as no document; so does one that declares entities, whose text the reader parses
// as elements out of sight of that check (property lists never declare any).
namespace lumaret::xml
{
inline constexpr int maxDepth = 256;

/** True when elements in valid UTF-8 text nest deeper than maxDepth, or it declares entities. */
bool isUnsafe(const juce::String& text);

/** The file's document element, or null when it can't be read, isn't XML or is unsafe. */
std::unique_ptr<juce::XmlElement> parse(const juce::File& file);
} // namespace lumaret::xml
