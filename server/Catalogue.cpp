/*
 * Reads a folder's JSON catalogue and tells which package files it names, where they lie on disk
 * and what size and digest they have. The parsed document is kept with a key made from the file's
 * stat data and parsed again only when that key changes. Package paths are resolved with links
 * followed and refused when they end outside the folder; the results are kept until the next
 * parse. One mutex guards the parsed document, its key and the resolved paths, and it is not held
 * while packages are resolved or digested.
 */
#include "server/Catalogue.h"

#include "core/Json.h"

#include <sys/stat.h>

#include <filesystem>

namespace lumaret::server
{
namespace
{
const char* const documentName = "catalogue.json";

std::string canonical(const std::string& path)
{
    // With an error code, a path that can't be resolved gives an empty string instead of an
    // exception, and packageFile() refuses an empty string.
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return error ? std::string() : resolved.string();
}

// Changes whenever the file is replaced or rewritten.
std::string versionKey(const File& file)
{
    struct stat info
    {
    };
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// The device and inode of the file a path leads to, links followed; empty when it leads nowhere.
std::string identityOf(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Branches that are absent or of another type are skipped, but a release without a "package" still
// reaches the visitor, as an empty string.
void forEachPackage(const var& document, const std::function<void(const String&)>& visit)
{
    if (auto* products = document["products"].getArray())
        for (const auto& product : *products)
            if (auto* releases = product["releases"].getDynamicObject())
                for (const auto& release : releases->getProperties())
                {
                    visit(release.value["package"].toString());
                    if (auto* earlier = release.value["earlier"].getArray())
                        for (const auto& old : *earlier)
                            visit(old["package"].toString());
                }
    if (auto* apps = document["app"].getDynamicObject())
        for (const auto& app : apps->getProperties())
            visit(app.value["package"].toString());
}
} // namespace

String releaseKey(const String& platform, const String& arch)
{
    return platform + "/" + arch;
}

Catalogue::Catalogue(const File& folder)
    : root(folder), canonicalRoot(canonical(folder.getFullPathName().toStdString()))
{
}

Result Catalogue::document(var& result, std::string* version)
{
    const auto file = root.getChildFile(documentName);
    // Taken before parsing: if the file is replaced in between, its new content is kept under the
    // old key, and the next call sees another key and parses again. The other order could keep old
    // content under the new key.
    const auto key = versionKey(file);
    if (key.empty())
        return Result::fail("The catalogue is missing: there is no " + String(documentName) + " in " +
                            root.getFullPathName() + ".");

    std::lock_guard<std::mutex> held(lock);
    if (key != cachedKey)
    {
        var parsed;
        // A failed parse returns before the cache is touched, so the next call tries again.
        if (json::parseFile(file, parsed).failed() || !parsed.isObject())
            return Result::fail("The catalogue can't be read: " + String(documentName) +
                                " is not a JSON object.");
        cached = parsed;
        cachedKey = key;
        resolved.clear();
    }
    result = cached;
    if (version != nullptr)
        *version = cachedKey;
    return Result::ok();
}

std::optional<File> Catalogue::packageFile(const String& relative) const
{
    if (relative.isEmpty() || relative.startsWithChar('/') || canonicalRoot.empty())
        return std::nullopt;
    for (const auto& part : StringArray::fromTokens(relative, "/", ""))
        if (part == "..")
            return std::nullopt;

    // Resolving links too: a link inside the folder must not lead out of it.
    const auto resolved = canonical(canonicalRoot + "/" + relative.toStdString());
    // The character after the root must be a slash, since a bare prefix is not enough: with the
    // root "/srv/cat", the path "/srv/catalog/a.zip" starts with the same 8 characters but has an
    // "a" at index 8, and is refused. The size check comes first, so that index exists, and it
    // also refuses the empty result of a failed resolve.
    if (resolved.size() <= canonicalRoot.size() + 1 ||
        resolved.compare(0, canonicalRoot.size(), canonicalRoot) != 0 ||
        resolved[canonicalRoot.size()] != '/')
        return std::nullopt;
    const File file(resolved);
    if (!file.existsAsFile())
        return std::nullopt;
    return file;
}

std::optional<PackageDigests::Digest> Catalogue::packageDigest(const String& relative)
{
    // One look at where the path leads now: a path resolved before is used as it was only while it
    // leads to the same file. The digests look at the file itself on every call, so a package
    // rewritten in place still gives its new size and digest.
    const auto identity = identityOf(canonicalRoot + "/" + relative.toStdString());
    std::optional<File> file;
    {
        std::lock_guard<std::mutex> held(lock);
        // Entries are added only for paths that packageFile() accepted, so a hit needs no second
        // check of the folder bounds.
        if (const auto found = resolved.find(relative);
            found != resolved.end() && !identity.empty() && found->second.identity == identity)
            file = found->second.file;
    }
    if (file)
        if (auto digest = digests.of(*file))
            return digest;

    file = packageFile(relative);
    if (!file)
        return std::nullopt;
    auto digest = digests.of(*file);
    if (digest)
    {
        std::lock_guard<std::mutex> held(lock);
        // The identity is that of the resolved file. A later call compares it with what the
        // original path leads to, links followed, so the two agree until a link or the file is
        // replaced.
        resolved[relative] = {*file, identityOf(file->getFullPathName().toStdString())};
    }
    return digest;
}

var Catalogue::wireRelease(const var& release, DigestMemo* memo)
{
    if (!release.isObject())
        return {};
    const auto package = release["package"].toString();
    std::optional<PackageDigests::Digest> digest;
    if (memo != nullptr)
    {
        const auto found = memo->find(package);
        // A missing package is stored as an empty optional, so it too is looked up only once per
        // memo.
        digest = found != memo->end() ? found->second : (*memo)[package] = packageDigest(package);
    }
    else
    {
        digest = packageDigest(package);
    }
    if (!digest)
        return {};

    auto* wire = new juce::DynamicObject();
    wire->setProperty("version", release["version"].toString());
    wire->setProperty("sha256", digest->sha256);
    wire->setProperty("notes", release["notes"].toString());
    wire->setProperty("size", digest->size);
    const auto components = release["components"];
    wire->setProperty("components", components.isArray() ? components : var(juce::Array<var>()));
    return var(wire);
}

bool Catalogue::namesPackage(const var& document, const String& path)
{
    bool named = false;
    // An empty "package" is passed over, so a release without one can't make an empty path count
    // as named.
    forEachPackage(document, [&](const String& package)
                   { named = named || (package.isNotEmpty() && package == path); });
    return named;
}

StringArray Catalogue::problems()
{
    var doc;
    const auto loaded = document(doc);
    if (loaded.failed())
        return {loaded.getErrorMessage()};

    StringArray found;
    if (!doc["products"].isArray())
        found.add("The catalogue lists no products: \"products\" is not an array.");
    forEachPackage(doc,
                   [&](const String& package)
                   {
                       if (!packageFile(package))
                           found.add("The package \"" + package +
                                     "\" is missing or lies outside the catalogue folder.");
                   });
    return found;
}
} // namespace lumaret::server
