#pragma once

// What a zip archive holds, and whether it is safe to unpack. Listing reads only headers; the
// check is a pure function of the listing, so fuzz targets can call both without a process.

#include <cstdint>
#include <string>
#include <vector>

namespace lumaret::seal
{
struct ArchiveEntry
{
    enum class Type
    {
        file,
        directory,
        symlink,
        hardlink,
        other
    };

    std::string path; // as stored in the archive
    Type type = Type::file;
    std::string linkTarget; // symbolic links: the target; hard links: the linked path
    bool sizeKnown = false; // whether the archive declares the unpacked size
    std::uint64_t size = 0; // the declared unpacked size
    bool encrypted = false;
};

struct ArchiveListing
{
    std::vector<ArchiveEntry> entries;
    std::uint64_t archiveSize = 0; // bytes of the archive itself
    std::string error;             // non-empty when the archive could not be read
};

/** Lists a zip file's entries from its central directory. */
ArchiveListing listZip(const std::string& zipFile);

/** The same for a zip held in memory. */
ArchiveListing listZip(const void* data, std::size_t size);

struct UnpackLimits
{
    std::uint64_t hardCap = 32ull << 30;                // never unpack more than this in total
    std::uint64_t ratio = 100;                          // nor more than this many times the archive's size,
    std::uint64_t smallArchiveAllowance = 256ull << 20; // except that this much is always allowed
    std::size_t maxEntries = 1000000;
};

/** The most an archive of this size may unpack to. */
std::uint64_t unpackLimit(std::uint64_t archiveSize, const UnpackLimits& limits = {});

/** Why the archive must not be unpacked, or empty when it may. Refused: absolute paths, ".."
    components, duplicate paths, entries inside a symbolic link or a file of the archive, links whose
    target is absolute or leaves the archive's tree, hard links, devices and other special entries,
    encrypted entries, files of unknown size and totals above unpackLimit. When it may, relativePaths
    receives each entry's clean relative path ("./" and empty components dropped), in order. */
std::string checkEntries(const ArchiveListing& listing, const UnpackLimits& limits = {},
                         std::vector<std::string>* relativePaths = nullptr);

/** An entry's path split into components, "." and empty parts dropped; empty when the path is
    absolute, holds a ".." component or has nothing left. */
std::vector<std::string> pathComponents(const std::string& path);
} // namespace lumaret::seal
