#pragma once

#include "server/PackageDigests.h"

namespace lumaret::server
{
/** One catalogue folder: "catalogue.json" and the package files it names. */
class Catalogue
{
public:
    explicit Catalogue(const File& folder);

    /** The parsed "catalogue.json", re-read whenever it changes; fails with a sentence. */
    Result document(var& result);

    /** The regular file a package path names, only when it lies inside the folder. */
    std::optional<File> packageFile(const String& relative) const;

    /** A catalogue release as the manager reads it: "version", "sha256", "notes", "size",
        "components". Void when the release or its package file is missing. */
    var wireRelease(const var& release);

    /** Whether the document names this path as a package (of a product or of the manager). */
    static bool namesPackage(const var& document, const String& path);

    /** What is wrong with the catalogue, one sentence per problem; empty when all is well. */
    StringArray problems();

private:
    File root;
    std::string canonicalRoot;
    PackageDigests digests;

    std::mutex lock;
    var cached;
    std::string cachedKey;
};

/** The "<platform>/<arch>" key that releases are filed under. */
String releaseKey(const String& platform, const String& arch);
} // namespace lumaret::server
