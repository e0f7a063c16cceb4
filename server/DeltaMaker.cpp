#include "server/DeltaMaker.h"

#include "core/DeltaFormat.h"
#include "core/Json.h"
#include "core/Sha256.h"
#include "tools/seal/ArchiveCheck.h"

#include <archive.h>
#include <archive_entry.h>
#include <zstd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lumaret::server
{
namespace
{
using seal::ArchiveEntry;

// Patches of compiled code come out about 2.4 times smaller at 19 than at 12, in about 3 times the
// time; new files, mostly samples and other data, gain little from the higher level.
constexpr int patchLevel = 19, wholeLevel = 12;
// zstd's largest window on 64-bit systems (2 GiB).
constexpr int maxWindowLog = 31;
// Files are digested in pieces of this size when their content is not needed whole.
constexpr size_t pieceBytes = 1 << 20;

// What a package holds at a path; a file's content stays in the package.
struct Item
{
    delta::Entry::Type type = delta::Entry::Type::folder;
    int mode = 0755;
    std::string target; // links
    String sha256;      // files
    size_t index = 0;   // files: the entry's place in the archive
};

// Path -> item; a std::map keeps every folder before what it holds ("a" < "a/b").
using Tree = std::map<std::string, Item>;

struct ReaderFree
{
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// The modes the unpacking tool gives (tools/ditto): rwx bits kept, no set-id, sticky or
// world-write, the owner always able to read its files and enter its folders.
int unpackedMode(ArchiveEntry::Type type, int mode)
{
    if ((mode & 0777) == 0)
        mode = type == ArchiveEntry::Type::directory ? 0755 : 0644;
    mode &= 0775;
    return type == ArchiveEntry::Type::directory ? (mode | 0700) : (mode | 0600);
}

String digestOf(const std::string& bytes)
{
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finish();
}

/** A checked package read entry by entry in the archive's order; going back opens it again. */
class Package
{
public:
    explicit Package(const File& zipFile) : zip(zipFile) {}

    /** Lists and checks the package; fails with a sentence when it can't be read or is unsafe. */
    Result open()
    {
        listing = seal::listZip(zip.getFullPathName().toStdString());
        if (!listing.error.empty())
            return Result::fail(zip.getFileName() + " can't be read: " + String(listing.error));
        if (const auto why = seal::checkEntries(listing, {}, &paths); !why.empty())
            return Result::fail(zip.getFileName() + " is unsafe to unpack: " + String(why));
        return Result::ok();
    }

    size_t size() const { return listing.entries.size(); }
    const ArchiveEntry& entry(size_t index) const { return listing.entries[index]; }
    const std::string& path(size_t index) const { return paths[index]; }

    /** Moves to the entry at index; its permission bits go to mode. */
    Result seek(size_t index, int& mode)
    {
        if (!reader || index < next)
        {
            reader.reset(archive_read_new());
            archive_read_support_format_zip_seekable(reader.get());
            next = 0;
            if (archive_read_open_filename(reader.get(), zip.getFullPathName().toRawUTF8(), 1 << 16) !=
                ARCHIVE_OK)
                return fail();
        }
        archive_entry* header = nullptr;
        for (; next <= index; ++next)
            if (archive_read_next_header(reader.get(), &header) < ARCHIVE_WARN)
                return fail();
        mode = archive_entry_perm(header);
        return Result::ok();
    }

    /** Reads the content of the entry just sought, in pieces of at most `piece` bytes, exactly
        the size the archive declares. */
    Result read(size_t index, size_t piece, const std::function<void(const char*, size_t)>& take)
    {
        auto left = entry(index).size;
        std::string buffer(std::min<uint64_t>(std::max<uint64_t>(left, 1), piece), '\0');
        while (left > 0)
        {
            const auto wanted = (size_t)std::min<uint64_t>(left, buffer.size());
            const auto got = archive_read_data(reader.get(), buffer.data(), wanted);
            if (got <= 0)
                return Result::fail(zip.getFileName() + " holds a damaged entry.");
            take(buffer.data(), (size_t)got);
            left -= (uint64_t)got;
        }
        return Result::ok();
    }

    /** The whole content of the file at index. */
    Result content(size_t index, std::string& out)
    {
        int mode = 0;
        out.clear();
        out.reserve(entry(index).size);
        if (const auto sought = seek(index, mode); sought.failed())
            return sought;
        return read(index, entry(index).size, [&](const char* data, size_t n) { out.append(data, n); });
    }

private:
    Result fail() const { return Result::fail(zip.getFileName() + " can't be read."); }

    File zip;
    seal::ArchiveListing listing;
    std::vector<std::string> paths;
    std::unique_ptr<archive, ReaderFree> reader;
    size_t next = 0;
};

// Reads what the package holds, in the archive's order. A file is digested in pieces, or read
// whole and handed to withContent when that is given (one file in memory at a time).
using ContentUse = std::function<Result(const std::string& path, const Item&, const std::string& content)>;
Result readTree(Package& package, Tree& tree, const ContentUse& withContent = nullptr)
{
    std::string content;
    for (size_t index = 0; index < package.size(); ++index)
    {
        const auto& checked = package.entry(index);
        const auto& path = package.path(index);
        // Folders the archive leaves out are made by the unpacking as plain ones.
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            tree.emplace(path.substr(0, slash), Item{});
        Item item;
        int mode = 0;
        if (const auto sought = package.seek(index, mode); sought.failed())
            return sought;
        item.mode = unpackedMode(checked.type, mode);
        item.index = index;
        if (checked.type == ArchiveEntry::Type::directory)
            item.type = delta::Entry::Type::folder;
        else if (checked.type == ArchiveEntry::Type::symlink)
        {
            item.type = delta::Entry::Type::link;
            item.target = checked.linkTarget;
        }
        else
        {
            item.type = delta::Entry::Type::file;
            if (withContent)
            {
                content.clear();
                content.reserve(checked.size);
                if (const auto read = package.read(
                        index, checked.size, [&](const char* data, size_t n) { content.append(data, n); });
                    read.failed())
                    return read;
                item.sha256 = digestOf(content);
                if (const auto used = withContent(path, item, content); used.failed())
                    return used;
            }
            else
            {
                Sha256 digest;
                if (const auto read = package.read(
                        index, pieceBytes, [&](const char* data, size_t n) { digest.update(data, n); });
                    read.failed())
                    return read;
                item.sha256 = digest.finish();
            }
        }
        tree[path] = std::move(item);
    }
    return Result::ok();
}

int windowLogFor(size_t bytes)
{
    int log = 10;
    while (log < maxWindowLog && ((size_t)1 << log) < bytes)
        ++log;
    return log;
}

// A zstd frame of content, with base as its prefix when given; empty on failure.
std::string compress(const std::string& content, const std::string* base)
{
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context)
        return {};
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, base != nullptr ? patchLevel : wholeLevel);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0);
    if (base != nullptr)
    {
        // Patch-from: the window must reach back over the whole installed file.
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog,
                               windowLogFor(std::max(base->size(), content.size())));
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
        ZSTD_CCtx_refPrefix(context.get(), base->data(), base->size());
    }
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    const auto written =
        ZSTD_compress2(context.get(), frame.data(), frame.size(), content.data(), content.size());
    if (ZSTD_isError(written))
        return {};
    frame.resize(written);
    return frame;
}

// A file removed when it goes out of scope, unless kept.
struct Scratch
{
    File file;
    ~Scratch() { file.deleteFile(); }
};
} // namespace

MadeDelta makeDelta(const File& oldPackage, const File& newPackage, const String& fromVersion,
                    const String& toVersion, const File& out, double maxShare)
{
    MadeDelta made;
    Package older(oldPackage), newer(newPackage);
    Tree before, after;
    if (const auto opened = older.open(); opened.failed())
        return {opened};
    if (const auto opened = newer.open(); opened.failed())
        return {opened};
    if (const auto read = readTree(older, before); read.failed())
        return {read};

    delta::Manifest manifest;
    manifest.fromVersion = fromVersion;
    manifest.toVersion = toVersion;
    manifest.packageSize = newPackage.getSize();
    manifest.packageSha256 = sha256Of(newPackage);
    const auto allowed = (int64)((double)manifest.packageSize * maxShare);

    std::map<String, std::string> byDigest; // an old file of each content, to take it from anywhere
    for (const auto& [path, item] : before)
        if (item.type == delta::Entry::Type::file)
            byDigest.emplace(item.sha256, path);

    // The blobs go to a file of their own as they are made, so that only the file at hand and its
    // installed counterpart are ever held in memory; the delta is put together at the end.
    const Scratch payloadFile{out.getSiblingFile(out.getFileName() + ".payload")};
    juce::FileOutputStream payload(payloadFile.file);
    if (!payload.openedOk() || !payload.setPosition(0) || !payload.truncate().wasOk())
        return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};

    std::map<std::string, delta::Entry> files;
    bool tooLarge = false;
    std::string oldContent;
    const auto decide = [&](const std::string& path, const Item& item, const std::string& content) -> Result
    {
        delta::Entry entry;
        entry.size = (int64)content.size();
        entry.sha256 = item.sha256;
        const auto old = before.find(path);
        const bool samePath = old != before.end() && old->second.type == delta::Entry::Type::file;
        if (samePath && old->second.sha256 == item.sha256)
            entry.base = String::fromUTF8(path.c_str());
        else if (const auto found = byDigest.find(item.sha256); found != byDigest.end())
            entry.base = String::fromUTF8(found->second.c_str());
        if (entry.base.isNotEmpty())
        {
            entry.source = delta::Source::same;
            entry.baseSha256 = item.sha256;
            files[path] = std::move(entry);
            return Result::ok();
        }
        auto frame = compress(content, nullptr);
        entry.source = delta::Source::whole;
        if (samePath)
        {
            if (const auto read = older.content(old->second.index, oldContent); read.failed())
                return read;
            if (auto patch = compress(content, &oldContent); !patch.empty() && patch.size() < frame.size())
            {
                frame = std::move(patch);
                entry.source = delta::Source::patch;
                entry.base = String::fromUTF8(path.c_str());
                entry.baseSha256 = old->second.sha256;
            }
        }
        if (frame.empty())
            return Result::fail("Couldn't compress " + String::fromUTF8(path.c_str()) + ".");
        entry.offset = payload.getPosition();
        entry.length = (int64)frame.size();
        if (!payload.write(frame.data(), frame.size()))
            return Result::fail("Couldn't write " + out.getFullPathName() + ".");
        files[path] = std::move(entry);
        tooLarge = payload.getPosition() > allowed;
        return tooLarge ? Result::fail("too large")
                        : Result::ok(); // already larger than the package is worth
    };
    if (const auto read = readTree(newer, after, decide); read.failed())
        return tooLarge ? made : MadeDelta{read};
    payload.flush();
    if (payload.getStatus().failed())
        return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};

    for (const auto& [path, item] : after)
    {
        if (item.type == delta::Entry::Type::file)
        {
            manifest.entries.push_back(std::move(files[path]));
        }
        else
        {
            delta::Entry entry;
            entry.type = item.type;
            if (item.type == delta::Entry::Type::link)
                entry.target = String::fromUTF8(item.target.c_str());
            manifest.entries.push_back(std::move(entry));
        }
        auto& entry = manifest.entries.back();
        entry.type = item.type;
        entry.path = String::fromUTF8(path.c_str());
        entry.mode = item.mode;
    }
    for (const auto& [path, item] : before)
        if (after.count(path) == 0)
            manifest.removed.add(String::fromUTF8(path.c_str()));

    const auto text = juce::JSON::toString(delta::toVar(manifest), true).toStdString();
    const auto header = delta::header((int64)text.size());
    const auto payloadSize = payload.getPosition();
    made.size = (int64)(header.getSize() + text.size()) + payloadSize;
    if (made.size > allowed)
        return made;

    // Written beside itself and renamed, so that a reader never sees half a delta.
    const Scratch temporary{out.getSiblingFile(out.getFileName() + ".making")};
    {
        juce::FileOutputStream stream(temporary.file);
        juce::FileInputStream blobs(payloadFile.file);
        if (!stream.openedOk() || !blobs.openedOk() || !stream.setPosition(0) || !stream.truncate().wasOk() ||
            !stream.write(header.getData(), header.getSize()) || !stream.write(text.data(), text.size()) ||
            stream.writeFromInputStream(blobs, -1) != payloadSize)
            return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};
        stream.flush();
        if (stream.getStatus().failed())
            return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};
    }
    if (!temporary.file.moveFileTo(out))
        return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};
    made.worthIt = true;
    return made;
}
} // namespace lumaret::server
