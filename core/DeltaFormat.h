#pragma once

#include "core/Juce.h"

#include <vector>

// An update's delta: what turns the files of one release of a product, as installed, into the
// next release's. One file: the magic "LMDELTA1", the manifest's length (8 bytes, little-endian),
// the manifest (a JSON object), then the payload, the blobs the manifest points into. The maker
// lives with the catalogue server, the builder in the installer; both read and write the manifest
// here. Every path is relative to the package's root, as the package's zip names it.
namespace lumaret::delta
{
inline constexpr const char* magic = "LMDELTA1";
inline constexpr int headerBytes = 16;
/** A manifest larger than this is not one of ours (a million entries are a few hundred MB less). */
inline constexpr juce::int64 maxManifestBytes = 64 * 1024 * 1024;

/** Where a resulting file's bytes come from. */
enum class Source
{
    same,  // the installed file at `base`, unchanged
    patch, // a zstd frame made with the installed file at `base` as its prefix
    whole  // a zstd frame on its own
};

/** One item of the new release. */
struct Entry
{
    enum class Type
    {
        folder,
        file,
        link
    };

    Type type = Type::file;
    String path;
    int mode = 0;  // permission bits (folders and files)
    String target; // links: the target as written
    Source source = Source::same;
    String base; // same and patch: the path of the old release's file
    String baseSha256;
    juce::int64 offset = 0, length = 0; // patch and whole: the blob in the payload
    juce::int64 size = 0;               // files: the resulting size
    String sha256;                      // files: the resulting digest
};

struct Manifest
{
    String fromVersion, toVersion;
    String packageSha256; // the full package this delta stands for
    juce::int64 packageSize = 0;
    std::vector<Entry> entries; // a folder comes before anything inside it
    StringArray removed;        // what the old release had and the new one lacks (for the record)
};

/** The manifest as a JSON document, with the payload's blobs where `entries` points. */
var toVar(const Manifest& manifest);

/** Reads a manifest strictly: every member of its type, paths relative without "." or "..",
    each path once, every entry inside a folder listed before it and never inside a link, links
    that stay inside their top-level item, modes within 0777, digests as 64 hex digits, blobs
    inside payloadSize bytes. Fails with what is wrong. */
Result fromVar(const var& document, juce::int64 payloadSize, Manifest& manifest);

/** Reads the header and manifest of a delta file; payloadStart receives where its blobs begin. */
Result readFile(const File& deltaFile, Manifest& manifest, juce::int64& payloadStart);

/** The same for a delta held in memory (the fuzz target's way in). */
Result readBytes(const void* data, size_t size, Manifest& manifest, juce::int64& payloadStart);

/** The header for a manifest of that many bytes. */
juce::MemoryBlock header(juce::int64 manifestBytes);

/** Whether an item at path lies at or under the package path `item` ("Aurora.vst3"). */
bool isWithin(const String& path, const String& item);
} // namespace lumaret::delta
