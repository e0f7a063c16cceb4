/*
 * Writes and reads the header and JSON manifest that stand before a delta's payload. header and
 * toVar make the two parts for a writer; readFile and readBytes check the header first, so the
 * manifest's length is bounded before anything is parsed, then hand the JSON to fromVar. It has
 * readEntry check each entry alone and itself applies the rules that span entries. After a failure
 * the manifest may be partly filled and payloadStart already set, so use both only on success.
 */
#include "core/DeltaFormat.h"

#include "core/Json.h"

#include <cstring>
#include <set>

namespace lumaret::delta
{
namespace
{
constexpr int formatVersion = 1;

const char* typeName(Entry::Type type)
{
    switch (type)
    {
    case Entry::Type::folder:
        return "folder";
    case Entry::Type::link:
        return "link";
    case Entry::Type::file:
        break;
    }
    return "file";
}

const char* sourceName(Source source)
{
    switch (source)
    {
    case Source::patch:
        return "patch";
    case Source::whole:
        return "whole";
    case Source::same:
        break;
    }
    return "same";
}

// A number written as 5.0 is a double and refused. So is a whole number above the int64 range,
// which json::parse also turns into a double.
bool isWhole(const var& v)
{
    return v.isInt() || v.isInt64();
}

// Capitals are refused, so two digests can be compared as plain text, as readEntry does for
// unchanged files.
bool isDigest(const var& v)
{
    if (!v.isString())
        return false;
    const auto text = v.toString();
    return text.length() == 64 && text.containsOnly("0123456789abcdef");
}

// A path as a package holds it: relative, no empty, "." or ".." parts, no backslash or NUL.
bool isCleanPath(const String& path)
{
    if (path.isEmpty() || path.startsWithChar('/') || path.endsWithChar('/') || path.containsChar('\\'))
        return false;
    // Tokens keep the empty part between two slashes, so "a//b" is refused here along with
    // "a/../b".
    for (const auto& part : StringArray::fromTokens(path, "/", ""))
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

// "Aurora.vst3/Contents" gives "Aurora.vst3"; a top-level item gives the empty string.
String parentOf(const String& path)
{
    const auto slash = path.lastIndexOfChar('/');
    return slash < 0 ? String() : path.substring(0, slash);
}

// Whether a link at path with this target resolves, as text, inside path's top-level item.
bool staysInside(const String& path, const String& target)
{
    if (target.isEmpty() || target.startsWithChar('/') || target.containsChar('\\'))
        return false;
    // A link's target counts from the folder that holds the link. For "A.vst3/Contents/x" the walk
    // starts with the parts "A.vst3" and "Contents", so "../y" ends at "A.vst3/y".
    auto parts = StringArray::fromTokens(parentOf(path), "/", "");
    parts.removeEmptyStrings();
    for (const auto& part : StringArray::fromTokens(target, "/", ""))
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            // The last part left is the top-level item itself, and going up from it would leave
            // the item: from "A.vst3/Contents/x", "../../y" stops at its second "..".
            if (parts.size() <= 1)
                return false;
            parts.remove(parts.size() - 1);
        }
        else
            parts.add(part);
    }
    return !parts.isEmpty();
}

Result fail(const String& why)
{
    return Result::fail("The delta's manifest " + why + ".");
}

// Fills entry step by step and returns as soon as its type needs no more, so it expects a fresh
// Entry: members that don't apply keep their defaults. Each member's type is tested before its
// value is used, because var converts a wrong type silently, to 0 for instance.
Result readEntry(const var& v, juce::int64 payloadSize, Entry& entry)
{
    if (!v.isObject() || !v["path"].isString() || !v["type"].isString())
        return fail("holds an entry without a path and type");
    entry.path = v["path"].toString();
    if (!isCleanPath(entry.path))
        return fail("names a path outside the package");
    const auto type = v["type"].toString();
    if (type == "link")
    {
        entry.type = Entry::Type::link;
        if (!v["target"].isString() || !staysInside(entry.path, v["target"].toString()))
            return fail("holds a link that leads outside its item");
        entry.target = v["target"].toString();
        return Result::ok();
    }
    if (type != "folder" && type != "file")
        return fail("holds an entry of an unknown type");
    entry.type = type == "folder" ? Entry::Type::folder : Entry::Type::file;
    // Compared as 64 bits before the cast to int below, which would turn 4294967297 into 1. JSON
    // holds the mode in decimal: the highest accepted, 0777, is written 511.
    if (!isWhole(v["mode"]) || (juce::int64)v["mode"] < 0 || (juce::int64)v["mode"] > 0777)
        return fail("holds an entry without a mode");
    entry.mode = (int)v["mode"];
    if (entry.type == Entry::Type::folder)
        return Result::ok();

    if (!isWhole(v["size"]) || (juce::int64)v["size"] < 0 || !isDigest(v["sha256"]) ||
        !v["source"].isString())
        return fail("holds a file without its size, digest or source");
    entry.size = v["size"];
    entry.sha256 = v["sha256"].toString();
    const auto source = v["source"].toString();
    if (source == "same" || source == "patch")
    {
        entry.source = source == "same" ? Source::same : Source::patch;
        if (!v["base"].isString() || !isCleanPath(v["base"].toString()) || !isDigest(v["baseSha256"]))
            return fail("holds a file without the installed file it comes from");
        entry.base = v["base"].toString();
        entry.baseSha256 = v["baseSha256"].toString();
        // An unchanged file has no blob, so it returns before offset and length are asked for. Its
        // two digests describe the same bytes and must be equal.
        if (entry.source == Source::same)
            return entry.baseSha256 == entry.sha256 ? Result::ok()
                                                    : fail("holds an unchanged file that changes");
    }
    else if (source == "whole")
        entry.source = Source::whole;
    else
        return fail("holds a file of an unknown source");

    if (!isWhole(v["offset"]) || !isWhole(v["length"]))
        return fail("holds a file without its place in the payload");
    entry.offset = v["offset"];
    entry.length = v["length"];
    // Subtracting avoids the overflow that offset + length could have. With a payload of 100
    // bytes, offset 90 and length 20 fail because 20 is more than the 10 left. A length of 0 is
    // refused because even empty content makes a zstd frame of some bytes.
    if (entry.offset < 0 || entry.length < 1 || entry.offset > payloadSize ||
        entry.length > payloadSize - entry.offset)
        return fail("points outside the payload");
    return Result::ok();
}
} // namespace

// The added slash keeps "Aurora.vst3" from matching a neighbour such as "Aurora.vst3x/Contents".
bool isWithin(const String& path, const String& item)
{
    return path == item || path.startsWith(item + "/");
}

// Checks nothing: the caller must already have the entries in an order fromVar accepts, since they
// are written as they stand. Members that don't apply to an entry's type or source are left out.
var toVar(const Manifest& manifest)
{
    juce::Array<var> entries;
    for (const auto& entry : manifest.entries)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("path", entry.path);
        object->setProperty("type", typeName(entry.type));
        if (entry.type == Entry::Type::link)
            object->setProperty("target", entry.target);
        else
            object->setProperty("mode", entry.mode);
        if (entry.type == Entry::Type::file)
        {
            object->setProperty("size", entry.size);
            object->setProperty("sha256", entry.sha256);
            object->setProperty("source", sourceName(entry.source));
            // A patch needs both groups below: the base it is applied to and the blob that holds
            // it. An unchanged file has only the base, a whole one only the blob.
            if (entry.source != Source::whole)
            {
                object->setProperty("base", entry.base);
                object->setProperty("baseSha256", entry.baseSha256);
            }
            if (entry.source != Source::same)
            {
                object->setProperty("offset", entry.offset);
                object->setProperty("length", entry.length);
            }
        }
        entries.add(var(object));
    }
    juce::Array<var> removed;
    for (const auto& path : manifest.removed)
        removed.add(path);
    return json::object(
        {{"format", formatVersion},
         {"from", manifest.fromVersion},
         {"to", manifest.toVersion},
         {"package", json::object({{"size", manifest.packageSize}, {"sha256", manifest.packageSha256}})},
         {"entries", entries},
         {"removed", removed}});
}

Result fromVar(const var& document, juce::int64 payloadSize, Manifest& manifest)
{
    // Cleared first, so nothing from an earlier read mixes with the new entries.
    manifest = {};
    if (!document.isObject() || !isWhole(document["format"]) || (int)document["format"] != formatVersion)
        return fail("is not of a format this manager reads");
    if (!document["from"].isString() || !document["to"].isString() || !document["entries"].isArray())
        return fail("names no versions or entries");
    const auto package = document["package"];
    if (!package.isObject() || !isWhole(package["size"]) || (juce::int64)package["size"] < 1 ||
        !isDigest(package["sha256"]))
        return fail("names no package");
    manifest.fromVersion = document["from"].toString();
    manifest.toVersion = document["to"].toString();
    manifest.packageSize = package["size"];
    manifest.packageSha256 = package["sha256"].toString();

    // folders holds just the folders accepted so far and answers for parents; seen holds the path
    // of every entry, whatever its type, and finds repeats.
    std::set<String> folders, seen;
    for (const auto& v : *document["entries"].getArray())
    {
        Entry entry;
        if (const auto read = readEntry(v, payloadSize, entry); read.failed())
            return read;
        if (!seen.insert(entry.path).second)
            return fail("names a path twice");
        // A parent that is not a folder listed before (a file, a link, nothing) could lead the
        // build outside its work folder.
        const auto parent = parentOf(entry.path);
        // A top-level item has no parent to look up. For the rest, one lookup covers the whole
        // chain: "A.vst3/Contents" could enter folders only after "A.vst3" had.
        if (parent.isNotEmpty() && folders.count(parent) == 0)
            return fail("holds an entry outside the folders it lists");
        if (entry.type == Entry::Type::folder)
            folders.insert(entry.path);
        // Moves the entry's strings away, so its path must be in folders before this.
        manifest.entries.push_back(std::move(entry));
    }
    // A missing list, or a JSON null, reads as void and means nothing was removed; any other value
    // that isn't an array fails below.
    if (const auto* removed = document["removed"].getArray())
        for (const auto& path : *removed)
        {
            if (!path.isString() || !isCleanPath(path.toString()))
                return fail("names a removed path outside the package");
            manifest.removed.add(path.toString());
        }
    else if (!document["removed"].isVoid())
        return fail("lists what was removed wrongly");
    return Result::ok();
}

juce::MemoryBlock header(juce::int64 manifestBytes)
{
    juce::MemoryBlock block(headerBytes, true);
    std::memcpy(block.getData(), magic, 8);
    // Shifting puts the lowest byte first whatever the machine's byte order. A length of 300
    // (0x12C) gives 0x2C at byte 8 and 0x01 at byte 9, the rest staying 0.
    for (int i = 0; i < 8; ++i)
        static_cast<unsigned char*>(block.getData())[8 + i] =
            (unsigned char)((juce::uint64)manifestBytes >> (8 * i));
    return block;
}

namespace
{
Result readManifestAfterHeader(const unsigned char* head, juce::int64 totalSize, juce::int64& manifestBytes)
{
    // The size is tested first, so that memcmp never reads past a shorter block in memory.
    if (totalSize < headerBytes || std::memcmp(head, magic, 8) != 0)
        return Result::fail("The file is not a delta.");
    juce::uint64 length = 0;
    for (int i = 0; i < 8; ++i)
        length |= (juce::uint64)head[8 + i] << (8 * i);
    // The shortest JSON object, "{}", has 2 bytes. The length is held against the maximum while
    // still unsigned: with its top bit set it would turn negative in the cast and pass the last
    // test. The maximum also keeps it within the int that readFile casts it to.
    if (length < 2 || length > (juce::uint64)maxManifestBytes ||
        (juce::int64)length > totalSize - headerBytes)
        return Result::fail("The delta is cut short.");
    manifestBytes = (juce::int64)length;
    return Result::ok();
}
} // namespace

Result readBytes(const void* data, size_t size, Manifest& manifest, juce::int64& payloadStart)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    juce::int64 manifestBytes = 0;
    if (const auto head = readManifestAfterHeader(bytes, (juce::int64)size, manifestBytes); head.failed())
        return head;
    var document;
    if (json::parse(reinterpret_cast<const char*>(bytes) + headerBytes, (size_t)manifestBytes, document)
            .failed())
        return fail("is not JSON");
    // Entry offsets count from here: with a manifest of 300 bytes the payload starts at byte 316,
    // and that is where offset 0 lies.
    payloadStart = headerBytes + manifestBytes;
    return fromVar(document, (juce::int64)size - payloadStart, manifest);
}

// Loads only the header and the manifest. The payload stays on the disk, its size worked out from
// the file's total length, so a large delta costs little memory here.
Result readFile(const File& deltaFile, Manifest& manifest, juce::int64& payloadStart)
{
    juce::FileInputStream in(deltaFile);
    if (!in.openedOk())
        return Result::fail("The delta can't be read.");
    unsigned char head[headerBytes] = {};
    const auto total = in.getTotalLength();
    juce::int64 manifestBytes = 0;
    if (in.read(head, headerBytes) != headerBytes)
        return Result::fail("The file is not a delta.");
    if (const auto checked = readManifestAfterHeader(head, total, manifestBytes); checked.failed())
        return checked;
    juce::MemoryBlock text((size_t)manifestBytes);
    if (in.read(text.getData(), (int)manifestBytes) != (int)manifestBytes)
        return Result::fail("The delta is cut short.");
    var document;
    if (json::parse(static_cast<const char*>(text.getData()), text.getSize(), document).failed())
        return fail("is not JSON");
    payloadStart = headerBytes + manifestBytes;
    return fromVar(document, total - payloadStart, manifest);
}
} // namespace lumaret::delta
