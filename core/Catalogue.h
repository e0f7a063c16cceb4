#pragma once

#include "core/Juce.h"

#include <optional>
#include <vector>

// The catalogue's records as the manager reads them from the server's answers; every layer above
// core shares them (a refresh fills them, an install reads them, the interface shows them).
namespace lumaret
{
/** One installable piece of a release: the standalone app or one plug-in format. */
struct Component
{
    String type;
    String source;
    String launch;
    StringArray replaces;

    static Component fromVar(const var& v);
};

/** One published version of a product. */
struct Release
{
    String version;
    String sha256;
    String notes;
    int64 size = 0;
    juce::Array<Component> components;

    static Release fromVar(const var& v);

    /** Whether v is a release as the server's protocol has it: nothing, or an object whose members,
        where present, have the right types (texts, a whole size, components with text members). */
    static bool isWellFormed(const var& v);
};

/** A download answer's offer of a delta: the update from the installed version `from` to the
    answer's release, downloaded from url instead of the package (see core/DeltaFormat.h). */
struct DeltaOffer
{
    String from;
    String url;
    int64 size = 0;
    String sha256;

    /** The offer in a download answer's "delta" member: nothing when it is missing, or when it is
        not an object whose "from", "url" and "sha256" (64 hex digits) are texts and "size" a whole
        number above 0; why receives what was wrong with one that is there. */
    static std::optional<DeltaOffer> fromVar(const var& v, String* why = nullptr);
};

/** One product as the main view shows it. */
struct ProductInfo
{
    String id;
    String name;
    Release latest;
    String installedVersion;
    StringArray paths;
    bool managed = false;

    /** Whether the latest release is newer than the installed version (both known). */
    bool hasUpdate() const;
};

/** The whole result of one library refresh. */
struct Snapshot
{
    std::vector<ProductInfo> products;
    bool online = false;
    // Not online because the server's answer couldn't be read (it did answer).
    bool unreadable = false;
    // Not online because the server took the request and then stayed silent.
    bool unanswered = false;
    String error;
    String updateVersion;
    String updateSha256;
    int64 updateSize = 0;
};

/** -1, 0 or 1 by the first three numeric parts of two dotted versions. */
int compareVersions(const String& a, const String& b);

} // namespace lumaret
