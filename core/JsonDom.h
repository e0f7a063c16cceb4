#pragma once

#include "core/Json.h"

#include <simdjson.h>

#include <string_view>

// simdjson's document, for the readers in core that take records straight from it instead of
// through the framework's values. Only sources compiled with simdjson's flags include this (see
// CMakeLists.txt), so that the precompiled header the other targets share stays the same.
namespace lumaret::json::dom
{
/** Reads the document in size bytes as json::parse does (padded: followed in memory by at least
    json::padding readable bytes, read where it is). On success root holds it for as long as parser
    lives; otherwise the failure is worded as json::parse words it. The strings and member names
    are not checked yet: see unholdable. */
juce::Result parse(simdjson::dom::parser& parser, const char* bytes, size_t size, bool padded,
                   simdjson::dom::element& root);

/** Why json::parse would refuse the parsed document for holding what the framework's values
    can't (a string or member name holding U+0000, a member without a name), or empty when it
    wouldn't. */
juce::String unholdable(simdjson::dom::element root);

/** The element as what it is, an array, an object or a text; only for an element of that type. */
inline simdjson::dom::array arrayOf(simdjson::dom::element element)
{
    simdjson::dom::array array;
    [[maybe_unused]] const auto error = element.get(array);
    return array;
}

inline simdjson::dom::object objectOf(simdjson::dom::element element)
{
    simdjson::dom::object object;
    [[maybe_unused]] const auto error = element.get(object);
    return object;
}

inline std::string_view textOf(simdjson::dom::element element)
{
    std::string_view text;
    [[maybe_unused]] const auto error = element.get(text);
    return text;
}
} // namespace lumaret::json::dom
