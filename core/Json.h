#pragma once

#include "core/Juce.h"

#include <initializer_list>
#include <utility>

// Reading JSON that comes from outside: server answers and requests, the state file, plan files.
//
// The framework's reader recurses once per level of nesting, with no limit of its own: a document
// of a few hundred thousand "[" overflows the stack and ends the process. It also decodes invalid
// UTF-8 loosely (an over-long or stray byte can read as a quote or a bracket). So text is first
// made valid UTF-8, each invalid byte becoming U+FFFD, and nesting deeper than maxDepth reads as
// text that is not JSON.
namespace lumaret::json
{
/** Far deeper than any document of ours, far shallower than what threatens the stack. */
inline constexpr int maxDepth = 256;

/** The text with every byte that is not part of well-formed, shortest-form UTF-8 replaced by
    U+FFFD; the same text when there is none. */
juce::String validUtf8(const juce::String& text);

/** True when arrays and objects in valid UTF-8 text nest deeper than maxDepth (brackets inside
    strings don't count). */
bool nestsTooDeep(const juce::String& text);

/** A JSON number as a 64-bit integer. The framework converts a double beyond that range with
    undefined behaviour (on x86 it wraps to the most negative value); here it is clamped. */
juce::int64 toInt64(const juce::var& value);

/** juce::JSON::parse, on valid UTF-8, reading text nested too deeply as invalid. */
juce::var parse(const juce::String& text);
juce::Result parse(const juce::String& text, juce::var& result);

/** A new JSON object with the given members, in the given order (a request's body). */
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members);
} // namespace lumaret::json
