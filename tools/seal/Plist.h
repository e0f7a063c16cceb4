#pragma once

// Reading values from XML property lists (Info.plist).

#include <string>

namespace lumaret::plist
{
struct Lookup
{
    bool found = false;
    std::string text;  // the value as PlistBuddy prints it (no trailing newline)
    std::string error; // when not found: the reason, one line
};

/** Looks up a value by its key path, ":Key" or nested ":Outer:Inner:0" (array index), and renders
    it: strings, numbers and dates as written, booleans as true/false, data as base64, arrays and
    dictionaries as PlistBuddy's "Array { … }" and "Dict { … }" blocks. */
Lookup print(const std::string& plistFile, const std::string& keyPath);

/** A top-level string value, or "" when the file, the key or a string value is missing. */
std::string stringValue(const std::string& plistFile, const std::string& key);
} // namespace lumaret::plist
