#include "installer/DiskSpace.h"

#include "installer/Reasons.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace lumaret::diskspace
{
namespace
{
File nearestExisting(File place)
{
    while (!place.exists() && place.getParentDirectory() != place)
        place = place.getParentDirectory();
    return place;
}

// In MB with one decimal, as the setup view shows sizes; the need rounded up and the free space
// down, so that the sentence never shows a need that seems to fit.
String megabytes(int64 bytes, bool roundUp)
{
    const auto tenths = roundUp ? (bytes + 99999) / 100000 : bytes / 100000;
    return String(tenths / 10) + "." + String(tenths % 10);
}
} // namespace

juce::uint64 deviceOf(const File& place)
{
    struct stat info
    {
    };
    if (::stat(nearestExisting(place).getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return (juce::uint64)info.st_dev;
}

int64 freeBytes(const File& place)
{
    struct statvfs info
    {
    };
    if (::statvfs(nearestExisting(place).getFullPathName().toRawUTF8(), &info) != 0)
        return std::numeric_limits<int64>::max(); // unknown: let the writing itself tell
    return (int64)info.f_bavail * (int64)info.f_frsize;
}

Result ensure(const File& shownFolder, const File& place, int64 needed)
{
    const auto available = freeBytes(place);
    if (needed <= 0 || available >= needed)
        return Result::ok();
    return Result::fail(say(reasons::notEnoughSpace, {shownFolder.getFullPathName(), megabytes(needed, true),
                                                      megabytes(available, false)}));
}

Result unpackedSizes(const File& zip, std::map<String, int64>& sizes)
{
    // The seekable reader takes the sizes from the central directory, which every zip has, also
    // one written as a stream whose local headers leave the sizes out.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    if (reader == nullptr || archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), zip.getFullPathName().toRawUTF8(), 1 << 16) != ARCHIVE_OK)
        return Result::fail(reader != nullptr && archive_error_string(reader.get()) != nullptr
                                ? String(archive_error_string(reader.get()))
                                : String("the package can't be read"));
    archive_entry* entry = nullptr;
    for (;;)
    {
        const auto status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return Result::ok();
        if (status < ARCHIVE_WARN)
            return Result::fail(String(archive_error_string(reader.get())));
        const auto* name = archive_entry_pathname_utf8(entry);
        if (name != nullptr && archive_entry_size_is_set(entry))
            sizes[String::fromUTF8(name)] += (int64)archive_entry_size(entry);
    }
}
} // namespace lumaret::diskspace
