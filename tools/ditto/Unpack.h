#pragma once

#include "tools/seal/ArchiveCheck.h"

#include <string>

namespace lumaret::ditto
{
/** Unpacks a zip into dest (created when missing), keeping folders, executable bits and symbolic
    links. Every entry is checked before anything is written (seal::checkEntries); while unpacking,
    an entry that yields more or fewer bytes than it declared, a bad CRC or any write failure stops
    it and removes everything it had created. Returns "" on success, otherwise the reason.
    Changes the working directory of the process. */
std::string unpackZip(const std::string& zip, const std::string& dest, const seal::UnpackLimits& limits = {});
} // namespace lumaret::ditto
