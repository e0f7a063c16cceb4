#pragma once

#include "core/Juce.h"

#include <map>

// Checks made before a download or an unpack starts, so that a full disk refuses an install at once
// instead of breaking it off half-written.
namespace lumaret::diskspace
{
/** The file system that holds place, or would hold it (its nearest folder that exists); 0 when
    none can be found. */
juce::uint64 deviceOf(const File& place);

/** The bytes an unprivileged program may still write on the file system of place. */
int64 freeBytes(const File& place);

/** Fails with a sentence naming shownFolder when the file system of place has fewer than needed
    bytes free. */
Result ensure(const File& shownFolder, const File& place, int64 needed);

/** The unpacked size of every entry of a zip, by its path inside the archive, from the archive's
    central directory (no entry is unpacked); a failed result when the zip can't be read. */
Result unpackedSizes(const File& zip, std::map<String, int64>& sizes);
} // namespace lumaret::diskspace
