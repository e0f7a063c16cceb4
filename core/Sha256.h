#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** The SHA-256 of a file's content as 64 lower-case hexadecimal digits, read in 1 MiB blocks so
    that large packages never sit in memory; empty when the file cannot be read. */
juce::String sha256Of(const juce::File& file);
} // namespace lumaret
