#pragma once

#include "support/TestSupport.h"

namespace lumaret::test
{
/** One sorted line per entry below folder, without following links: the relative path, then
    "dir", "link -> <target>" or "file <x|-> <sha256>" (x: owner may execute). Two trees with
    equal descriptions hold the same names, kinds, modes, contents and link targets. */
juce::StringArray describeTree(const File& folder);
} // namespace lumaret::test
