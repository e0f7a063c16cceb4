/*
 * Decides whether a path lies in a permitted place, judging it by where its links lead. resolve
 * does the groundwork by turning a path into its real form, or into an empty string when that
 * can't be told. The tests built on it treat an empty result as a refusal, and some also check the
 * path as written.
 */
#include "installer/HelperPaths.h"

#include "core/Platform.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace lumaret::helperpaths
{
namespace
{
const String workArea = "/Lumaret/work/";
const String keptArea = "/Lumaret/previous";

String withSlashes(const File& file)
{
    return file.getFullPathName().replaceCharacter('\\', '/');
}

String realPathOf(const String& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.toRawUTF8(), buffer) == nullptr)
        return {};
    return String::fromUTF8(buffer);
}

bool isPresent(const String& path)
{
    struct stat info;
    return ::lstat(path.toRawUTF8(), &info) == 0;
}

/** Resolves the nearest existing ancestor (or the path itself when followLast) and appends the
    rest, which does not exist yet and so cannot hold links. */
String resolve(const File& item, bool followLast)
{
    const auto path = withSlashes(item);
    if (!path.startsWithChar('/'))
        return {};

    auto parts = StringArray::fromTokens(path, "/", "");
    parts.removeEmptyStrings();
    // After a link, ".." leads to the parent of the link's target, not back along the written
    // path, so such parts are refused rather than worked out.
    for (const auto& part : parts)
        if (part == ".." || part == ".")
            return {};

    StringArray rest;
    // Setting the last part aside before resolving keeps a link there from being followed.
    if (!followLast && !parts.isEmpty())
    {
        rest.add(parts[parts.size() - 1]);
        parts.remove(parts.size() - 1);
    }

    // Moves one part at a time from parts to rest until realpath succeeds. With /a/link leading to
    // /b and nothing at x, /a/link/x/y fails twice, then /a/link gives /b and the result is
    // /b/x/y.
    while (true)
    {
        const auto ancestor = "/" + parts.joinIntoString("/");
        const auto real = realPathOf(ancestor);
        if (real.isNotEmpty())
        {
            if (rest.isEmpty())
                return real;
            return (real == "/" ? String() : real) + "/" + rest.joinIntoString("/");
        }
        // Something that exists but cannot be resolved is a dangling link: where it leads is unknown.
        if (parts.isEmpty() || isPresent(ancestor))
            return {};
        rest.insert(0, parts[parts.size() - 1]);
        parts.remove(parts.size() - 1);
    }
}

bool isStrictlyInside(const String& path, const String& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The closing slash keeps /a/bc from passing as inside /a/b.
    const auto prefix = folder.endsWithChar('/') ? folder : folder + "/";
    return path.startsWith(prefix) && path.length() > prefix.length();
}
} // namespace

String canonicalPath(const File& item)
{
    return resolve(item, false);
}

bool isAllowedForHelper(const File& file)
{
    if (file == File())
        return true;
    // workArea ends in a slash, so the work folder itself doesn't pass, only what is in it. An
    // unresolvable path is empty and contains nothing.
    return withSlashes(file).contains(workArea) && canonicalPath(file).contains(workArea);
}

bool isKeptFolder(const File& folder)
{
    const auto name = folder.getFileName();
    if (folder == File() || name.isEmpty() || name == "." || name == ".." || name.startsWithChar('.'))
        return false;
    // The folder itself is not followed: a link in its place leads elsewhere and is refused.
    const auto real = canonicalPath(folder);
    if (real.isEmpty() || File(real).getFileName() != name)
        return false;
    const auto parent = File(real).getParentDirectory().getFullPathName();
    const auto ours = resolve(platform::dataDirectory().getChildFile("previous"), true);
    // The second form admits a data folder other than this process's own.
    return parent == ours ||
           (withSlashes(folder.getParentDirectory()).endsWith(keptArea) && parent.endsWith(keptArea));
}

bool isKeptItem(const File& item)
{
    const auto real = canonicalPath(item);
    // Resolving the item follows a link in its folder's place, while resolving the folder doesn't,
    // so the two disagree behind such a link. If /d/previous/p leads to /etc, item x resolves to
    // /etc/x, whose parent is not /d/previous/p.
    return item != File() && real.isNotEmpty() && isKeptFolder(item.getParentDirectory()) &&
           File(real).getParentDirectory() == File(canonicalPath(item.getParentDirectory()));
}

bool isAdmittedDestination(const File& file)
{
    if (file == File())
        return false;
    const auto path = canonicalPath(file);
    // A root may itself be a link, so it is followed to the end to compare with the resolved path.
    for (const auto& root : platform::destinationRoots())
        if (isStrictlyInside(path, resolve(root, true)))
            return true;
    return false;
}
} // namespace lumaret::helperpaths
