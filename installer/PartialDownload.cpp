#include "installer/PartialDownload.h"

#include "core/Json.h"
#include "core/Platform.h"
#include "core/Sha256.h"
#include "installer/FileOps.h"

#include <unistd.h>

namespace lumaret
{
namespace
{
constexpr int maxNameLength = 100;

constexpr const char* deltaSuffix = ".delta";

var recordOf(const String& productId, const String& url, const Release& release, const String& leadsTo)
{
    auto record = json::object({{"product", productId},
                                {"url", url},
                                {"size", release.size},
                                {"sha256", release.sha256.toLowerCase()}});
    if (leadsTo.isNotEmpty())
        record.getDynamicObject()->setProperty("for", leadsTo.toLowerCase());
    return record;
}

var readRecord(const File& record)
{
    // A record is a few hundred bytes; anything much larger is not one of ours.
    if (!record.existsAsFile() || record.getSize() > 64 * 1024)
        return {};
    var document;
    json::parseFile(record, document);
    return document;
}

// Whether a record describes this product's release: the same content, wherever it is served from.
bool matches(const var& record, const String& productId, const Release& release)
{
    return record.isObject() && record["product"].isString() && record["product"].toString() == productId &&
           record["sha256"].isString() && record["sha256"].toString() == release.sha256.toLowerCase() &&
           (record["size"].isInt() || record["size"].isInt64()) && (int64)record["size"] == release.size;
}
} // namespace

File PartialDownload::folder()
{
    return platform::dataDirectory().getChildFile("partial");
}

String PartialDownload::fileNameFor(const String& productId)
{
    // Letters, digits, "-" and "_" stand for themselves; every other byte is written as "%XX", so
    // no id can name a folder above, a hidden file or another id's files.
    String name;
    for (const auto* p = productId.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char)*p;
        if (juce::CharacterFunctions::isLetterOrDigit((char)c) && c < 128)
            name << (char)c;
        else if (c == '-' || c == '_')
            name << (char)c;
        else
            name << "%" << String::toHexString((int)c).paddedLeft('0', 2).toUpperCase();
    }
    if (name.length() > maxNameLength)
    {
        Sha256 digest;
        digest.update(productId.toRawUTF8(), productId.getNumBytesAsUTF8());
        name = name.substring(0, 32) + "~" + digest.finish();
    }
    return name;
}

PartialDownload::PartialDownload(const String& id, const String& address, const Release& r, const String& to)
    : productId(id), url(address), leadsTo(to), release(r)
{
    if (productId.isEmpty() || release.size < 1 || release.sha256.isEmpty())
        return;
    const auto dir = folder();
    if (!dir.isDirectory())
        dir.createDirectory();
    // "." never appears in an encoded id, so a delta's files can't be taken for another product's.
    const auto name = fileNameFor(productId) + (leadsTo.isNotEmpty() ? deltaSuffix : "");
    part = dir.getChildFile(name + ".part");
    record = dir.getChildFile(name + ".json");
    lockFd = fileops::tryLock(dir.getChildFile(name + ".lock"));
    if (lockFd < 0)
        part = record = File();
}

PartialDownload::~PartialDownload()
{
    if (lockFd < 0)
        return;
    // Nothing kept: the lock file goes too. Whoever opened it meanwhile finds it gone once locked.
    if (!part.exists() && !record.exists())
        part.getSiblingFile(part.getFileNameWithoutExtension() + ".lock").deleteFile();
    ::close(lockFd);
}

int64 PartialDownload::keptBytes()
{
    if (!claimed())
        return 0;
    const auto size = part.existsAsFile() && !part.isSymbolicLink() ? part.getSize() : 0;
    const auto kept = readRecord(record);
    if (size > 0 && size <= release.size && matches(kept, productId, release) &&
        kept["for"].toString() == leadsTo.toLowerCase())
    {
        recorded = true;
        return size;
    }
    discard();
    return 0;
}

bool PartialDownload::writeRecord()
{
    if (!claimed())
        return false;
    if (!recorded)
        recorded = record.replaceWithText(
            juce::JSON::toString(recordOf(productId, url, release, leadsTo), true), false, false, "\n");
    return recorded;
}

void PartialDownload::settle()
{
    if (!claimed())
        return;
    if (part.existsAsFile() && !part.isSymbolicLink() && part.getSize() > 0)
        writeRecord();
    else
        discard();
}

void PartialDownload::discard()
{
    if (!claimed())
        return;
    part.deleteFile();
    record.deleteFile();
    recorded = false;
}

int PartialDownload::removeStale(const std::vector<ProductInfo>& products)
{
    int removed = 0;
    const auto dir = folder();
    // Looked up by id only when something is kept: mostly nothing is, and a library is long.
    std::map<String, const Release*> current;
    for (const auto& entry :
         juce::RangedDirectoryIterator(dir, false, "*.json;*.part", juce::File::findFiles))
    {
        if (current.empty())
            for (const auto& product : products)
                current[product.id] = &product.latest;
        const auto file = entry.getFile();
        const auto name = file.getFileNameWithoutExtension();
        const auto recordFile = dir.getChildFile(name + ".json");
        const auto kept = readRecord(recordFile);
        const auto id = kept["product"].toString();
        const auto release = current.find(id);
        // A delta is current while the release it leads to is.
        const bool isDelta = name.endsWith(deltaSuffix);
        if (release != current.end() && !isDelta && fileNameFor(id) == name &&
            matches(kept, id, *release->second))
            continue;
        if (release != current.end() && isDelta && fileNameFor(id) + deltaSuffix == name &&
            kept["for"].isString() && kept["for"].toString() == release->second->sha256.toLowerCase())
            continue;
        const int lock = fileops::tryLock(dir.getChildFile(name + ".lock"));
        if (lock < 0)
            continue;
        if (file.deleteFile() && !file.exists())
            ++removed;
        // The lock file goes too once nothing else is left; held, it is released just after.
        if (!dir.getChildFile(name + ".part").exists() && !recordFile.exists())
            dir.getChildFile(name + ".lock").deleteFile();
        ::close(lock);
    }
    return removed;
}
} // namespace lumaret
