#pragma once

#include "server/PackageDigests.h"

namespace lumaret::server
{
/** One catalogue folder: "catalogue.json" and the package files it names. */
class Catalogue
{
public:
    explicit Catalogue(const File& folder);

    /** The parsed "catalogue.json", re-read whenever it changes; fails with a sentence. With
        `version`, also a text that changes whenever the document is re-read. */
    Result document(var& result, std::string* version = nullptr);

    /** The regular file a package path names, only when it lies inside the folder. */
    std::optional<File> packageFile(const String& relative) const;

    /** Sizes and digests already looked up while building one answer, by package path: a package
        that many releases share is checked once per answer. */
    using DigestMemo = std::map<String, std::optional<PackageDigests::Digest>>;

    /** A catalogue release as the manager reads it: "version", "sha256", "notes", "size",
        "components". Void when the release or its package file is missing. With a memo, each
        package is looked up once for all the releases built with it. */
    var wireRelease(const var& release, DigestMemo* memo = nullptr);

    /** Whether the document names this path as a package (of a product or of the manager). */
    static bool namesPackage(const var& document, const String& path);

    /** What is wrong with the catalogue, one sentence per problem; empty when all is well. */
    StringArray problems();

    /** The size and digest of the package file a path names, as it is now; nothing when the file
        is missing or lies outside the folder. A path is resolved again only when the catalogue changes
        or the path leads to another file (a link on the way pointed elsewhere). */
    std::optional<PackageDigests::Digest> packageDigest(const String& relative);

private:
    File root;
    std::string canonicalRoot;
    PackageDigests digests;

    std::mutex lock;
    var cached;
    std::string cachedKey;
    // Package paths resolved for this version of the catalogue: resolving follows every link of
    // the path, too slow to repeat for thousands of products on every request. Each is kept with
    // the file it led to, and used only while the path still leads there (a link on the way may
    // be pointed elsewhere).
    struct Resolved
    {
        File file;
        std::string identity;
    };
    std::map<String, Resolved> resolved;
};

/** The "<platform>/<arch>" key that releases are filed under. */
String releaseKey(const String& platform, const String& arch);
} // namespace lumaret::server
