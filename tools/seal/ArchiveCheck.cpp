/*
 * Lists the headers of a zip, from a file or from memory, and judges from that list alone whether
 * the archive may be unpacked. Both listZip forms open a reader and pass it to list; a failure to
 * read is carried in the listing's error, which checkEntries turns into a refusal first.
 * checkEntries then tests each entry by itself, then the total size, and last how entries and
 * symbolic links relate, which needs the complete list. An empty string means accepted, anything
 * else is the reason for refusing.
 */
#include "tools/seal/ArchiveCheck.h"
#include "tools/seal/Seal.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <memory>
#include <set>

namespace lumaret::seal
{
namespace
{
struct ReaderFree
{
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// The hard link test comes first because libarchive reports a hard link separately from the file
// type, so by type alone it could pass for a regular file.
ArchiveEntry::Type typeOf(archive_entry* entry)
{
    if (archive_entry_hardlink(entry) != nullptr)
        return ArchiveEntry::Type::hardlink;
    switch (archive_entry_filetype(entry))
    {
    case AE_IFREG:
        return ArchiveEntry::Type::file;
    case AE_IFDIR:
        return ArchiveEntry::Type::directory;
    case AE_IFLNK:
        return ArchiveEntry::Type::symlink;
    default:
        return ArchiveEntry::Type::other;
    }
}

std::string errorOf(archive* reader)
{
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "unreadable archive";
}

// Reads headers only: zip's central directory (the "seekable" reader), as every unzip tool does.
ArchiveListing list(Reader reader, std::uint64_t archiveSize, const UnpackLimits& limits = {})
{
    ArchiveListing listing;
    listing.archiveSize = archiveSize;
    for (;;)
    {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Entries read before the failure stay in the listing, but the error that is set makes
        // checkEntries refuse the whole archive.
        if (status < ARCHIVE_WARN)
        {
            listing.error = errorOf(reader.get());
            break;
        }
        ArchiveEntry item;
        const char* path = archive_entry_pathname(entry);
        if (path == nullptr)
        {
            listing.error = "an entry has no readable name";
            break;
        }
        item.path = path;
        item.type = typeOf(entry);
        if (item.type == ArchiveEntry::Type::symlink && archive_entry_symlink(entry) != nullptr)
            item.linkTarget = archive_entry_symlink(entry);
        if (item.type == ArchiveEntry::Type::hardlink)
            item.linkTarget = archive_entry_hardlink(entry);
        // Kept apart from the size because an unknown size and an empty file both give 0 below;
        // checkEntries refuses a file whose size is unknown.
        item.sizeKnown = archive_entry_size_is_set(entry) != 0;
        item.size =
            item.sizeKnown && archive_entry_size(entry) > 0 ? (std::uint64_t)archive_entry_size(entry) : 0;
        item.encrypted = archive_entry_is_encrypted(entry) != 0;
        listing.entries.push_back(std::move(item));
        // Stops one entry past the limit, so that the same limit in checkEntries sees the excess:
        // with 3 allowed, the list ends at 4, and 4 > 3 is refused.
        if (listing.entries.size() > limits.maxEntries)
            break; // enough to refuse it; don't let a crafted directory fill the memory
    }
    return listing;
}

Reader zipReader()
{
    Reader reader(archive_read_new());
    if (reader)
        archive_read_support_format_zip_seekable(reader.get());
    return reader;
}

std::string describe(const std::string& path)
{
    return "\"" + path + "\"";
}
} // namespace

// Only a regular file, or a link to one, is opened; a folder gets the same answer as a missing
// file. The file's size goes into the listing because checkEntries derives the unpacking limit
// from it.
ArchiveListing listZip(const std::string& zipFile)
{
    struct stat info
    {
    };
    if (stat(zipFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {{}, 0, "the archive does not exist"};
    auto reader = zipReader();
    if (!reader || archive_read_open_filename(reader.get(), zipFile.c_str(), 1 << 16) != ARCHIVE_OK)
        return {{}, (std::uint64_t)info.st_size, reader ? errorOf(reader.get()) : "out of memory"};
    return list(std::move(reader), (std::uint64_t)info.st_size);
}

// The reader works on the caller's memory without copying it, so data must stay valid during the
// call. The listing holds its own strings, and the memory may go afterwards.
ArchiveListing listZip(const void* data, std::size_t size)
{
    auto reader = zipReader();
    if (!reader || archive_read_open_memory(reader.get(), data, size) != ARCHIVE_OK)
        return {{}, size, reader ? errorOf(reader.get()) : "out of memory"};
    return list(std::move(reader), size);
}

// Splits a path and drops empty and "." parts: "a//./b/" gives "a" and "b". An empty result means
// refused: the path is empty, absolute, holds ".." anywhere (even "a/../b"), or has nothing but
// dropped parts.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    if (path.empty() || path.front() == '/')
        return {};
    std::size_t start = 0;
    // The bound includes path.size() itself: after a trailing slash, start equals the size, substr
    // yields an empty part, and that is skipped.
    while (start <= path.size())
    {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        parts.push_back(std::move(part));
    }
    return parts;
}

// Lets an archive grow by a ratio, with a minimum for small ones and a cap for all. Say the cap is
// 1000, the ratio 100 and the allowance 50: an archive of 3 bytes may unpack to 300, an empty one
// to 50, one of 11 to 1000.
std::uint64_t unpackLimit(std::uint64_t archiveSize, const UnpackLimits& limits)
{
    // Dividing the cap first avoids a product that could overflow. The test for 0 guards that
    // division; a ratio of 0 leaves just the allowance, still under the cap.
    const auto relative = limits.ratio != 0 && archiveSize > limits.hardCap / limits.ratio
                              ? limits.hardCap
                              : archiveSize * limits.ratio;
    return std::min(limits.hardCap, std::max(limits.smallArchiveAllowance, relative));
}

// Returns the first reason found. The limits apply to declared sizes, so whoever unpacks must also
// hold each entry to its declaration, as Extraction::run does.
std::string checkEntries(const ArchiveListing& listing, const UnpackLimits& limits,
                         std::vector<std::string>* relativePaths)
{
    if (!listing.error.empty())
        return "the archive can't be read: " + listing.error;
    if (listing.entries.size() > limits.maxEntries)
        return "the archive holds more than " + std::to_string(limits.maxEntries) + " entries";

    std::vector<std::string> clean;
    std::set<std::string> seen, files;
    std::vector<std::pair<std::string, std::string>> links;
    std::uint64_t total = 0;
    const auto limit = unpackLimit(listing.archiveSize, limits);

    for (const auto& entry : listing.entries)
    {
        const auto name = describe(entry.path);
        // pathComponents would turn an absolute path away too; testing it here gives the more
        // exact reason.
        if (!entry.path.empty() && entry.path.front() == '/')
            return "the entry " + name + " has an absolute path";
        const auto parts = pathComponents(entry.path);
        if (parts.empty())
            return "the entry " + name + " leaves the destination";
        switch (entry.type)
        {
        case ArchiveEntry::Type::hardlink:
            return "the entry " + name + " is a hard link";
        case ArchiveEntry::Type::other:
            return "the entry " + name + " is a device or other special file";
        case ArchiveEntry::Type::file:
            if (!entry.sizeKnown)
                return "the entry " + name + " has no declared size";
            break;
        default:
            break;
        }
        if (entry.encrypted)
            return "the entry " + name + " is encrypted";

        std::string path;
        for (const auto& part : parts)
            path += (path.empty() ? "" : "/") + part;
        // Compares the normalised path, so "a/b" and "a//b" count as the same entry, and so do a
        // file "a" and a folder "a/".
        if (!seen.insert(path).second)
            return "the archive holds " + name + " twice";
        clean.push_back(path);
        if (entry.type == ArchiveEntry::Type::symlink)
            links.emplace_back(path, entry.linkTarget);
        if (entry.type == ArchiveEntry::Type::file)
        {
            files.insert(path);
            // Stops at the largest value instead of wrapping: a total 5 below the maximum plus an
            // entry of 10 would otherwise come out as 4 and pass the limit.
            total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
        }
    }
    if (total > limit)
        return "the archive would unpack to " + std::to_string(total) + " bytes, more than the " +
               std::to_string(limit) + " allowed for its size";

    // Now that every link is known: nothing may be written through one, or inside a file, and no
    // link may point out of the tree, whatever the order of the entries.
    const LinkTree tree(links);
    // A second pass, because a link or file may be listed after the entries below it: "a/x" can
    // come before the link "a". clean has one path per entry, so i finds the original name for the
    // message.
    for (std::size_t i = 0; i < clean.size(); ++i)
    {
        const auto& path = clean[i];
        // Tests the parents only, not the path itself: for "a/b/c" these are "a" and "a/b".
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        {
            const auto parent = path.substr(0, slash);
            if (tree.isLink(parent))
                return "the entry " + describe(listing.entries[i].path) + " lies inside the symbolic link " +
                       describe(parent);
            if (files.count(parent) > 0)
                return "the entry " + describe(listing.entries[i].path) + " lies inside the file " +
                       describe(parent);
        }
    }
    for (const auto& [path, target] : links)
    {
        const auto why = tree.whyOutside(path, target);
        if (!why.empty())
            return "the symbolic link " + describe(path) + " points outside the archive (its target " + why +
                   ")";
    }

    // Filled only on success, in the order of the entries; unpackZip relies on that to pair them
    // by index. A caller that wants just the verdict can pass nullptr.
    if (relativePaths != nullptr)
        *relativePaths = std::move(clean);
    return {};
}
} // namespace lumaret::seal
