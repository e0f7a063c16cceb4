#pragma once

#include "core/Juce.h"

namespace lumaret::server
{
/** What makeDelta did. */
struct MadeDelta
{
    Result result = Result::ok();
    bool worthIt = false; // false: the delta would be larger than the share allowed (nothing written)
    int64 size = 0;
};

/** Writes to `out` the delta (core/DeltaFormat.h) that turns the files of oldPackage, as the
    manager unpacks it, into newPackage's: files found unchanged (by digest, under any path) are
    taken from the installed copy, changed ones become a zstd patch against the installed file at
    the same path (or the whole file compressed, whichever is smaller), new ones the whole file;
    folders and files with the modes the unpacking gives them, links as links. A delta that would
    exceed maxShare of newPackage's size is not worth offering: nothing is written then. Holds one
    file of each package in memory at a time (the blobs wait in "OUT.payload" beside out). Fails with
    a sentence when a package can't be read or is unsafe to unpack. */
MadeDelta makeDelta(const File& oldPackage, const File& newPackage, const String& fromVersion,
                    const String& toVersion, const File& out, double maxShare = 0.6);
} // namespace lumaret::server
