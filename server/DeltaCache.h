#pragma once

#include "core/Juce.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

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
    ~DeltaCache();
    DeltaCache(const DeltaCache&) = delete;
    DeltaCache& operator=(const DeltaCache&) = delete;

    /** The delta from the old package to the new one (each with its digest): made when missing,
        nothing when it would be larger than 60 % of the new package or can't be made (the reason
        on stderr once). Waits up to 15 s for one being made (well within a client's patience); one that takes
       longer (a large product) is offered from the next request on, as it goes on in the background. */
    std::optional<Offer> offer(const File& oldPackage, const String& oldSha256, const String& fromVersion,
                               const File& newPackage, const String& newSha256, const String& toVersion);

    /** The delta file a name from an offer's address stands for, only when this cache made it. */
    std::optional<File> fileNamed(const String& name);

private:
    File folder;
    std::optional<Offer> make(const File& oldPackage, const String& fromVersion, const File& newPackage,
                              const String& toVersion, const File& file);

    std::mutex lock;
    std::condition_variable changed;
    std::map<String, std::optional<Offer>> known;
    std::set<String> making;
    std::vector<std::thread> makers;
};
} // namespace lumaret::server
