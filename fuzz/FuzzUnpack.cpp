// Unpacks whatever zip the archive check lets through, then makes sure that nothing appeared
// outside the destination and that no link inside it leads out.

#include "fuzz/FuzzFiles.h"
#include "tools/ditto/Unpack.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace lumaret;
namespace fs = std::filesystem;

namespace
{
bool staysInside(const fs::path& top)
{
    std::error_code error;
    const auto realTop = fs::canonical(top, error);
    for (auto it = fs::recursive_directory_iterator(top, error); it != fs::recursive_directory_iterator();
         it.increment(error))
    {
        if (error)
            return false;
        if (!it->is_symlink())
            continue;
        const auto resolved = fs::weakly_canonical(it->path(), error);
        const auto relative = resolved.lexically_relative(realTop);
        if (relative.empty() || *relative.begin() == "..")
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto area = fs::path(fuzz::scratch().getChildFile("unpack").getFullPathName().toStdString());
    static const auto zip = area / "package.zip";
    static const auto dest = area / "staged";
    std::error_code error;
    fs::remove_all(area, error);
    fs::create_directories(area);
    fuzz::writeBytes(juce::File(zip.string()), data, size);

    seal::UnpackLimits limits;
    limits.hardCap = 8 << 20;
    limits.smallArchiveAllowance = 4 << 20;
    limits.maxEntries = 2000;
    const auto why = ditto::unpackZip(zip.string(), dest.string(), limits);

    // Only the package and the destination may be there; a failure removes the destination.
    for (const auto& item : fs::directory_iterator(area))
        if (item.path() != zip && !(why.empty() && item.path() == dest))
            std::abort();
    if (why.empty() && !staysInside(dest))
        std::abort();
    fs::remove_all(area, error);
    return 0;
}
