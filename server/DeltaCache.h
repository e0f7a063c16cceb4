#pragma once

#include "core/Juce.h"

#include <map>
#include <mutex>
#include <optional>

namespace lumaret::server
{
/** The deltas the server offers, made on first demand with makeDelta and kept in a folder of their
    own ("<old digest>-<new digest>.delta"), so that each pair of packages is compared once. */
class DeltaCache
{
public:
    struct Offer
    {
        String name; // the file's name in the folder, as its address names it
        int64 size = 0;
        String sha256;
    };

    explicit DeltaCache(const File& folder);

    /** The delta from the old package to the new one (each with its digest): made when missing,
        nothing when it would be larger than 60 % of the new package or can't be made (the reason
        on stderr once). Blocks while it is made; one delta is made at a time. */
    std::optional<Offer> offer(const File& oldPackage, const String& oldSha256, const String& fromVersion,
                               const File& newPackage, const String& newSha256, const String& toVersion);

    /** The delta file a name from an offer's address stands for, only when this cache made it. */
    std::optional<File> fileNamed(const String& name);

private:
    File folder;
    std::mutex lock;
    std::map<String, std::optional<Offer>> known;
};
} // namespace lumaret::server
