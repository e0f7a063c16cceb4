#include "server/DeltaCache.h"

#include "server/DeltaMaker.h"
#include "server/PackageDigests.h"

#include <cstdio>

namespace lumaret::server
{
DeltaCache::DeltaCache(const File& f) : folder(f) {}

std::optional<DeltaCache::Offer> DeltaCache::offer(const File& oldPackage, const String& oldSha256,
                                                   const String& fromVersion, const File& newPackage,
                                                   const String& newSha256, const String& toVersion)
{
    // The versions are part of the manifest, so they are part of the name too.
    const auto key = oldSha256.substring(0, 32) + "-" + newSha256.substring(0, 32) + "-" +
                     String::toHexString(String(fromVersion + "\n" + toVersion).hashCode64());
    std::lock_guard<std::mutex> held(lock);
    if (const auto found = known.find(key); found != known.end())
        return found->second;

    const auto file = folder.getChildFile(key + ".delta");
    std::optional<Offer> made;
    if (!file.existsAsFile())
    {
        folder.createDirectory();
        const auto result = makeDelta(oldPackage, newPackage, fromVersion, toVersion, file);
        if (result.result.failed())
            std::fprintf(stderr, "lumaret-server: no delta from %s to %s: %s\n", fromVersion.toRawUTF8(),
                         toVersion.toRawUTF8(), result.result.getErrorMessage().toRawUTF8());
        if (!result.worthIt)
        {
            known[key] = std::nullopt;
            return std::nullopt;
        }
    }
    made = Offer{file.getFileName(), file.getSize(), sha256Of(file)};
    if (made->sha256.isEmpty())
        made.reset();
    known[key] = made;
    return made;
}

std::optional<File> DeltaCache::fileNamed(const String& name)
{
    std::lock_guard<std::mutex> held(lock);
    for (const auto& [key, offer] : known)
        if (offer && offer->name == name)
            return folder.getChildFile(name);
    return std::nullopt;
}
} // namespace lumaret::server
