/*
 * Turns a folder tree into sorted text lines, one per entry with its kind and its link target or
 * content hash, so that two trees can be compared as lists.
 */
#include "support/Trees.h"

#include <filesystem>

namespace lumaret::test
{
juce::StringArray describeTree(const File& folder)
{
    namespace fs = std::filesystem;
    juce::StringArray lines;
    const fs::path root(folder.getFullPathName().toStdString());
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    {
        const auto relative = String(it->path().lexically_relative(root).string());
        // Looks at the link itself, so a link to a folder is listed as a link and not as a folder.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status))
            lines.add(relative + " link -> " + String(fs::read_symlink(it->path()).string()));
        else if (fs::is_directory(status))
            lines.add(relative + " dir");
        else
        {
            const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            const File file(String(it->path().string()));
            lines.add(relative + " file " + (executable ? "x " : "- ") + juce::SHA256(file).toHexString());
        }
    }
    if (error)
        lines.add("<unreadable: " + String(error.message()) + ">");
    // Directory order is unspecified; sorting makes equal trees give equal lists.
    lines.sort(false);
    return lines;
}
} // namespace lumaret::test
