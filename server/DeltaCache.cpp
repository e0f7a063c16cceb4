/*
 * Hands out deltas between pairs of packages, making each at most once per cache object on a
 * thread of its own. A request looks its pair up in a map, starts a maker when there is none and
 * waits a while for the outcome. The maker compares the packages without the lock, then takes it
 * to record the outcome and wake the waiters.
 */
#include "server/DeltaCache.h"

#include "server/DeltaMaker.h"
#include "server/PackageDigests.h"

#include <cstdio>

namespace lumaret::server
{
DeltaCache::DeltaCache(const File& f) : folder(f) {}

DeltaCache::~DeltaCache()
{
    // The makers use this object's members, so they must end before those are destroyed.
    for (auto& maker : makers)
        maker.join();
}

std::optional<DeltaCache::Offer> DeltaCache::make(const File& oldPackage, const String& fromVersion,
                                                  const File& newPackage, const String& toVersion,
                                                  const File& file)
{
    // A file kept from an earlier run spares the comparison.
    if (!file.existsAsFile())
    {
        folder.createDirectory();
        const auto result = makeDelta(oldPackage, newPackage, fromVersion, toVersion, file);
        if (result.result.failed())
            std::fprintf(stderr, "lumaret-server: no delta from %s to %s: %s\n", fromVersion.toRawUTF8(),
                         toVersion.toRawUTF8(), result.result.getErrorMessage().toRawUTF8());
        // Also false after a failure; a delta that is merely too large comes here without a
        // message.
        if (!result.worthIt)
            return std::nullopt;
    }
    Offer made{file.getFileName(), file.getSize(), sha256Of(file)};
    if (made.sha256.isEmpty())
        return std::nullopt;
    return made;
}

std::optional<DeltaCache::Offer> DeltaCache::offer(const File& oldPackage, const String& oldSha256,
                                                   const String& fromVersion, const File& newPackage,
                                                   const String& newSha256, const String& toVersion)
{
    // The versions are part of the manifest, so they are part of the name too.
    const auto key = oldSha256.substring(0, 32) + "-" + newSha256.substring(0, 32) + "-" +
                     String::toHexString(String(fromVersion + "\n" + toVersion).hashCode64());
    std::unique_lock<std::mutex> held(lock);
    // A pair without a delta is stored as an empty value and counts as known, so it isn't tried
    // again by this object.
    if (known.count(key) == 0 && making.insert(key).second)
        makers.emplace_back(
            [=]
            {
                auto made =
                    make(oldPackage, fromVersion, newPackage, toVersion, folder.getChildFile(key + ".delta"));
                std::lock_guard<std::mutex> done(lock);
                known[key] = std::move(made);
                making.erase(key);
                changed.notify_all();
            });
    // Waiting releases the lock, which the maker needs to record its outcome.
    changed.wait_for(held, std::chrono::seconds(15), [&] { return known.count(key) != 0; });
    const auto found = known.find(key);
    return found != known.end() ? found->second : std::nullopt;
}

std::optional<File> DeltaCache::fileNamed(const String& name)
{
    std::lock_guard<std::mutex> held(lock);
    // Names are matched against finished offers, not the disk, so a delta still being made isn't
    // found.
    for (const auto& [key, offer] : known)
        if (offer && offer->name == name)
            return folder.getChildFile(name);
    return std::nullopt;
}
} // namespace lumaret::server
