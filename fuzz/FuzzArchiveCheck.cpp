// A zip's headers as the ditto stand-in lists and judges them before unpacking anything.

#include "tools/seal/ArchiveCheck.h"

#include <cstdlib>
#include <string>

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto listing = seal::listZip(data, size);

    seal::UnpackLimits limits;
    limits.smallArchiveAllowance = 1 << 20;
    std::vector<std::string> paths;
    const auto why = seal::checkEntries(listing, limits, &paths);
    if (!why.empty())
        return 0;

    // An archive that may be unpacked names only clean relative paths, within the limits.
    if (!listing.error.empty() || paths.size() != listing.entries.size())
        std::abort();
    std::uint64_t total = 0;
    for (const auto& entry : listing.entries)
        if (entry.type == seal::ArchiveEntry::Type::file)
            total += entry.size;
    if (total > seal::unpackLimit(listing.archiveSize, limits))
        std::abort();
    for (const auto& path : paths)
    {
        const auto parts = seal::pathComponents(path);
        if (path.empty() || path.front() == '/' || parts.empty())
            std::abort();
        for (const auto& part : parts)
            if (part == ".." || part == "." || part.empty())
                std::abort();
    }
    return 0;
}
