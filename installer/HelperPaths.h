#pragma once

#include "core/Juce.h"

/** The rules for paths that the helper mode may touch. Paths are judged by where they really lead:
    ".." is refused and the symbolic links of every existing ancestor are resolved first. */
namespace lumaret::helperpaths
{
/** The real path of an item: existing ancestors resolved, the item itself not followed (a step
    moves a link, never what it points at). Empty for relative paths, ".." or dangling ancestors. */
String canonicalPath(const File& item);

/** True for the empty file, or for a path inside the work area ("/Lumaret/work/") both as written
    and as resolved. */
bool isAllowedForHelper(const File& file);

/** True for a product's kept-version folder (see KeptVersion.h): a child of this process's
    "<data folder>/previous", or of a ".../Lumaret/previous" both as written and as resolved. */
bool isKeptFolder(const File& folder);

/** True for an item directly inside a product's kept-version folder, both as written and as
    resolved: the only other place, beside the work area, that a plan may install from. */
bool isKeptItem(const File& item);

/** True when the path lies strictly inside one of the plug-in and application folders. */
bool isAdmittedDestination(const File& file);
} // namespace lumaret::helperpaths
