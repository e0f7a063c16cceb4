#pragma once

#include "core/Juce.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumaret::server
{
/** Sizes and SHA-256 digests of package files, computed once per version of each file. */
class PackageDigests
{
public:
    struct Digest
    {
        int64 size = 0;
        String sha256;
    };

    /** The file's size and lower-case hexadecimal digest; nothing when it can't be read. */
    std::optional<Digest> of(const File& file);

private:
    struct Entry
    {
        juce::uint64 device = 0, inode = 0;
        int64 size = 0, modified = 0;
        String sha256;
    };
    std::mutex lock;
    std::map<std::string, Entry> entries;
};

/** The lower-case hexadecimal SHA-256 of a file, read 1 MiB at a time; empty when unreadable. */
String sha256Of(const File& file);
} // namespace lumaret::server
