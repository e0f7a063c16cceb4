#pragma once

#include "core/Juce.h"

#include <cstddef>
#include <cstdint>

// A scratch folder for fuzz targets that go through files: the data folder and install root of
// the manager point into it, so nothing a target does reaches the real home folder.
namespace lumaret::fuzz
{
/** The scratch folder of this process, created (and the LUMARET_* variables set) on first use. */
const juce::File& scratch();

/** Replaces the file's content with exactly these bytes. */
void writeBytes(const juce::File& file, const std::uint8_t* data, std::size_t size);
void writeBytes(const juce::File& file, const std::string& bytes);
} // namespace lumaret::fuzz
