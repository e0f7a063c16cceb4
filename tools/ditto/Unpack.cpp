/*
 * Unpacks a zip in two passes over the same file: the first lists and checks its headers, the
 * second writes the entries and compares each header with the list again. unpackZip makes the
 * file's path absolute, enters the destination, and then lets Extraction write by relative path.
 * The listing and the checked paths run in step, so one index serves both and the reader's
 * position. Failures travel back as text, with "" for success, and on a failure the paths noted
 * during the run are removed before the working directory changes again.
 */
#include "tools/ditto/Unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace lumaret::ditto
{
namespace fs = std::filesystem;
using seal::ArchiveEntry;

namespace
{
struct ReaderFree
{
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterFree
{
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// Restores times and modes, and has libarchive itself refuse "..", writing through symbolic links
// and absolute paths, on top of checkEntries. Because absolute paths are refused, unpackZip has to
// enter the destination first.
constexpr int extractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                             ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// libarchive gives a null text when it has recorded no error, and a std::string can't be built
// from null.
std::string errorOf(archive* handle, const std::string& fallback)
{
    const char* text = archive_error_string(handle);
    return text != nullptr ? text : fallback;
}

// lstat doesn't follow links, so a symbolic link whose target is gone still counts as existing.
bool exists(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

// Unpacks the checked entries into the working directory, remembering everything it creates.
class Extraction
{
public:
    // Keeps references only: the listing and the paths must outlive this object and have the same
    // length, paths[i] belonging to entries[i].
    Extraction(const seal::ArchiveListing& listing, const std::vector<std::string>& paths)
        : listing(listing), paths(paths)
    {
    }

    // Returns "" or the reason for stopping, and leaves the clean-up to removeCreated. Reader and
    // writer are closed by the time it returns, so nothing is still being written when the
    // clean-up starts.
    std::string run(const std::string& zip)
    {
        std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
        std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
        if (!reader || !writer)
            return "out of memory";
        archive_read_support_format_zip_seekable(reader.get());
        archive_write_disk_set_options(writer.get(), extractFlags);
        if (archive_read_open_filename(reader.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK)
            return "the archive can't be read: " + errorOf(reader.get(), "unknown error");

        std::vector<char> buffer(1 << 20);
        for (std::size_t index = 0;; ++index)
        {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF)
            {
                // Fewer entries than were checked is a mismatch too; the test on index further
                // down catches surplus ones.
                if (index != listing.entries.size())
                    return "the archive changed while it was being unpacked";
                break;
            }
            // libarchive's codes fall as the trouble grows, so this lets warnings pass and stops
            // at ARCHIVE_FAILED and ARCHIVE_FATAL.
            if (status < ARCHIVE_WARN)
                return "the archive can't be read: " + errorOf(reader.get(), "unknown error");
            if (index >= listing.entries.size() || !sameAsChecked(entry, listing.entries[index]))
                return "the archive changed while it was being unpacked";

            const auto& checked = listing.entries[index];
            const auto& path = paths[index];
            // Must come before the header is written, since that call creates the file or folder:
            // afterwards everything would look as if it had been there before.
            remember(path);
            // The checked path replaces the archive's own spelling, so "a//./b" is created as
            // "a/b", the same name that the checks and the clean-up use.
            archive_entry_set_pathname(entry, path.c_str());
            archive_entry_set_perm(entry, permissions(checked.type, archive_entry_perm(entry)));
            if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
                return "can't create " + quoted(path) + ": " + errorOf(writer.get(), "write failed");

            if (checked.type == ArchiveEntry::Type::file)
            {
                std::uint64_t written = 0;
                for (;;)
                {
                    const auto count = archive_read_data(reader.get(), buffer.data(), buffer.size());
                    // Stricter than the header calls: any negative count ends the run, even a mere
                    // warning.
                    if (count < 0)
                        return "the entry " + quoted(checked.path) +
                               " is damaged: " + errorOf(reader.get(), "read failed");
                    if (count == 0)
                        break;
                    written += (std::uint64_t)count;
                    // Tested before the write, so no more than the declared size reaches the disk.
                    // With 10 bytes declared, a first chunk of 12 stops the run with nothing
                    // written.
                    if (written > checked.size)
                        return "the entry " + quoted(checked.path) + " unpacks to more than the " +
                               std::to_string(checked.size) + " bytes it declares";
                    if (archive_write_data(writer.get(), buffer.data(), (std::size_t)count) != count)
                        return "can't write " + quoted(path) + ": " + errorOf(writer.get(), "write failed");
                }
                if (written != checked.size)
                    return "the entry " + quoted(checked.path) + " is shorter than it declares";
            }
            if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
                return "can't finish " + quoted(path) + ": " + errorOf(writer.get(), "write failed");
        }
        // Folder times and modes are set last, once their contents are in.
        if (archive_write_close(writer.get()) < ARCHIVE_WARN)
            return "can't finish unpacking: " + errorOf(writer.get(), "write failed");
        return {};
    }

    // Goes backwards because parents are noted before their contents. The paths are relative, so
    // the working directory must still be the destination.
    void removeCreated()
    {
        std::error_code ignored;
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            fs::remove_all(*it, ignored); // does not follow links
    }

private:
    // Compares path, kind, size and link target with what the first pass recorded. An unset or
    // negative size counts as 0, the same rule as in the listing; otherwise an unchanged entry
    // could fail to match.
    static bool sameAsChecked(archive_entry* entry, const ArchiveEntry& checked)
    {
        const char* path = archive_entry_pathname(entry);
        const auto size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        return path != nullptr && checked.path == path &&
               (checked.type == ArchiveEntry::Type::file) == (archive_entry_filetype(entry) == AE_IFREG) &&
               (checked.type == ArchiveEntry::Type::symlink) == (archive_entry_filetype(entry) == AE_IFLNK) &&
               archive_entry_hardlink(entry) == nullptr &&
               (std::uint64_t)std::max<la_int64_t>(size, 0) == checked.size &&
               (checked.type != ArchiveEntry::Type::symlink ||
                (archive_entry_symlink(entry) != nullptr &&
                 checked.linkTarget == archive_entry_symlink(entry)));
    }

    // Keeps read, write and execute bits; drops set-id, sticky and world-write bits, and makes
    // sure the owner can write into its folders and read its files.
    static int permissions(ArchiveEntry::Type type, int mode)
    {
        if ((mode & 0777) == 0) // archivers that store no Unix mode
            mode = type == ArchiveEntry::Type::directory ? 0755 : 0644;
        // For a file, 04777 becomes 0775 and 0444 becomes 0644; a folder with 0555 becomes 0755.
        mode &= 0775;
        return type == ArchiveEntry::Type::directory ? (mode | 0700) : (mode | 0600);
    }

    // Notes every part of path that does not exist yet, so a failure can take it away again.
    void remember(const std::string& path)
    {
        // For "a/b/c.txt" this looks at "a", "a/b" and "a/b/c.txt" in turn. The set known spares a
        // second look at shared folders, and what existed before the run is not noted, so the
        // clean-up leaves it in place.
        for (auto slash = path.find('/');; slash = path.find('/', slash + 1))
        {
            const auto prefix = slash == std::string::npos ? path : path.substr(0, slash);
            if (known.insert(prefix).second && !exists(prefix))
                created.push_back(prefix);
            if (slash == std::string::npos)
                break;
        }
    }

    const seal::ArchiveListing& listing;
    const std::vector<std::string>& paths;
    std::set<std::string> known;
    std::vector<std::string> created;
};
} // namespace

std::string unpackZip(const std::string& zip, const std::string& dest, const seal::UnpackLimits& limits)
{
    std::error_code error;
    // Made absolute now because the file is opened a second time after chdir, when a relative name
    // would point elsewhere.
    const auto zipPath = fs::absolute(zip, error).string();
    const auto listing = seal::listZip(zipPath);
    std::vector<std::string> paths;
    if (auto why = seal::checkEntries(listing, limits, &paths); !why.empty())
        return why;

    const auto destination = fs::absolute(dest, error).lexically_normal();
    // Looks at the path itself without following a link. The answer must be taken before the
    // folder is created, as it decides whether a failure may remove the destination.
    const bool destExisted = fs::exists(fs::symlink_status(destination, error));
    if (!destExisted && !fs::create_directories(destination, error))
        return "can't create " + destination.string() + ": " + error.message();
    if (!fs::is_directory(destination, error))
        return destination.string() + " is not a folder";
    if (chdir(destination.c_str()) != 0)
        return "can't enter " + destination.string();

    Extraction extraction(listing, paths);
    auto why = extraction.run(zipPath);
    if (!why.empty())
    {
        // Has to run before chdir("/"), because the noted paths are relative to the destination.
        // Leaving the folder then keeps the process from standing in a directory that is being
        // deleted.
        extraction.removeCreated();
        if (!destExisted && chdir("/") == 0)
            fs::remove_all(destination, error);
    }
    return why;
}
} // namespace lumaret::ditto
