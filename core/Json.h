#pragma once

#include "core/Juce.h"

#include <initializer_list>
#include <utility>

// Reading JSON that comes from outside: server answers and requests, the state file, the settings,
// the remembered library, kept versions' records, plan files, the catalogue.
//
// Documents are read strictly by RFC 8259 (simdjson): no trailing commas, comments, single quotes
// or text after the document, numbers and escapes as the grammar has them, no raw control
// characters in strings, well-formed UTF-8 throughout, surrogate pairs decoded to one character and
// lone ones refused. What a juce::var can't hold faithfully is refused too (a string or member name
// holding U+0000, a member without a name). Values come out as the framework's reader made them.
namespace lumaret::json
{
/** Far deeper than any document of ours, far shallower than what threatens the stack. */
inline constexpr int maxDepth = 256;

/** The text with every byte that is not part of well-formed, shortest-form UTF-8 replaced by
    U+FFFD; the same text when there is none. For text that is not JSON (XML, property lists). */
juce::String validUtf8(const juce::String& text);

/** A JSON number as a 64-bit integer. A double beyond that range is clamped; a non-number reads
    as the framework converts it. */
juce::int64 toInt64(const juce::var& value);

/** Reads the document in size bytes of UTF-8. On success result holds it (objects as
    DynamicObjects with their members in order, the last of a repeated name winning; integers as
    int, or int64 beyond 32 bits; other numbers as double; null as void). Otherwise result is void
    and the failure says what is wrong, never quoting the text. Nesting deeper than maxDepth fails. */
juce::Result parse(const char* bytes, size_t size, juce::var& result);
juce::Result parse(const juce::String& text, juce::var& result);

/** How many readable bytes, of any value, parseInPlace needs after a document's end. */
inline constexpr size_t padding = 64;

/** Like parse, for a document followed in memory by at least `padding` more bytes: read where it
    is, without the copy that parse makes of it. */
juce::Result parseInPlace(const char* bytes, size_t size, juce::var& result);

/** The document, or void when the text is not one. */
juce::var parse(const juce::String& text);

/** Reads the file's bytes as one document (see parse); fails when the file can't be read. */
juce::Result parseFile(const juce::File& file, juce::var& result);

/** Whether two values hold the same document: arrays element by element, objects member by member
    in order, other values of the same type and value. */
bool same(const juce::var& a, const juce::var& b);

/** A new JSON object with the given members, in the given order (a request's body). */
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members);
} // namespace lumaret::json
