#include "server/DeltaMaker.h"

#include "core/DeltaFormat.h"
#include "core/Json.h"
#include "core/Sha256.h"
#include "tools/seal/ArchiveCheck.h"

#include <archive.h>
#include <archive_entry.h>
#include <zstd.h>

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

struct Item
{
    delta::Entry::Type type = delta::Entry::Type::folder;
    int mode = 0755;
    std::string data; // files: the content; links: the target
    String sha256;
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

Result readTree(const File& zip, Tree& tree)
{
    const auto listing = seal::listZip(zip.getFullPathName().toStdString());
    std::vector<std::string> paths;
    if (!listing.error.empty())
        return Result::fail(zip.getFileName() + " can't be read: " + String(listing.error));
    if (const auto why = seal::checkEntries(listing, {}, &paths); !why.empty())
        return Result::fail(zip.getFileName() + " is unsafe to unpack: " + String(why));

    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), zip.getFullPathName().toRawUTF8(), 1 << 16) != ARCHIVE_OK)
        return Result::fail(zip.getFileName() + " can't be read.");
    for (std::size_t index = 0; index < listing.entries.size(); ++index)
    {
        archive_entry* entry = nullptr;
        if (archive_read_next_header(reader.get(), &entry) < ARCHIVE_WARN)
            return Result::fail(zip.getFileName() + " can't be read.");
        const auto& checked = listing.entries[index];
        // Folders the archive leaves out are made by the unpacking as plain ones.
        const auto& path = paths[index];
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            tree.emplace(path.substr(0, slash), Item{});
        Item item;
        item.mode = unpackedMode(checked.type, archive_entry_perm(entry));
        if (checked.type == ArchiveEntry::Type::directory)
            item.type = delta::Entry::Type::folder;
        else if (checked.type == ArchiveEntry::Type::symlink)
        {
            item.type = delta::Entry::Type::link;
            item.data = checked.linkTarget;
        }
        else
        {
            item.type = delta::Entry::Type::file;
            item.data.resize(checked.size);
            if (checked.size > 0 && archive_read_data(reader.get(), item.data.data(), item.data.size()) !=
                                        (la_ssize_t)checked.size)
                return Result::fail(zip.getFileName() + " holds a damaged entry.");
            item.sha256 = digestOf(item.data);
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
} // namespace

MadeDelta makeDelta(const File& oldPackage, const File& newPackage, const String& fromVersion,
                    const String& toVersion, const File& out, double maxShare)
{
    MadeDelta made;
    Tree before, after;
    if (const auto read = readTree(oldPackage, before); read.failed())
        return {read};
    if (const auto read = readTree(newPackage, after); read.failed())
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

    std::string payload;
    for (const auto& [path, item] : after)
    {
        delta::Entry entry;
        entry.type = item.type;
        entry.path = String::fromUTF8(path.c_str());
        entry.mode = item.mode;
        if (item.type == delta::Entry::Type::link)
            entry.target = String::fromUTF8(item.data.c_str());
        if (item.type == delta::Entry::Type::file)
        {
            entry.size = (int64)item.data.size();
            entry.sha256 = item.sha256;
            const auto old = before.find(path);
            const bool samePath = old != before.end() && old->second.type == delta::Entry::Type::file;
            if (samePath && old->second.sha256 == item.sha256)
                entry.base = entry.path;
            else if (const auto found = byDigest.find(item.sha256); found != byDigest.end())
                entry.base = String::fromUTF8(found->second.c_str());
            if (entry.base.isNotEmpty())
            {
                entry.source = delta::Source::same;
                entry.baseSha256 = item.sha256;
            }
            else
            {
                auto frame = compress(item.data, nullptr);
                entry.source = delta::Source::whole;
                if (samePath)
                    if (auto patch = compress(item.data, &old->second.data);
                        !patch.empty() && patch.size() < frame.size())
                    {
                        frame = std::move(patch);
                        entry.source = delta::Source::patch;
                        entry.base = entry.path;
                        entry.baseSha256 = old->second.sha256;
                    }
                if (frame.empty())
                    return {Result::fail("Couldn't compress " + entry.path + ".")};
                entry.offset = (int64)payload.size();
                entry.length = (int64)frame.size();
                payload += frame;
                if ((int64)payload.size() > allowed)
                    return made; // already larger than the package is worth
            }
        }
        manifest.entries.push_back(std::move(entry));
    }
    for (const auto& [path, item] : before)
        if (after.count(path) == 0)
            manifest.removed.add(String::fromUTF8(path.c_str()));

    const auto text = juce::JSON::toString(delta::toVar(manifest), true).toStdString();
    const auto header = delta::header((int64)text.size());
    made.size = (int64)(header.getSize() + text.size() + payload.size());
    if (made.size > allowed)
        return made;

    // Written beside itself and renamed, so that a reader never sees half a delta.
    const auto temporary = out.getSiblingFile(out.getFileName() + ".making");
    {
        juce::FileOutputStream stream(temporary);
        if (!stream.openedOk() || !stream.setPosition(0) || !stream.truncate().wasOk() ||
            !stream.write(header.getData(), header.getSize()) || !stream.write(text.data(), text.size()) ||
            !stream.write(payload.data(), payload.size()))
        {
            temporary.deleteFile();
            return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};
        }
        stream.flush();
        if (stream.getStatus().failed())
        {
            temporary.deleteFile();
            return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};
        }
    }
    if (!temporary.moveFileTo(out))
    {
        temporary.deleteFile();
        return {Result::fail("Couldn't write " + out.getFullPathName() + ".")};
    }
    made.worthIt = true;
    return made;
}
} // namespace lumaret::server
