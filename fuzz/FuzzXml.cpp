// The check in front of the framework's XML reader: whatever it lets through, the reader parses
// without going deeper than the limit (a hang or a read past the end shows as a finding too).

#include "core/Json.h"
#include "core/Xml.h"

#include <cstdlib>
#include <vector>

using namespace lumaret;

namespace
{
int depthOf(const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending{{&root, 1}};
    while (!pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.emplace_back(child, depth + 1);
    }
    return deepest;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As a file's text reaches the check: read by the framework, then made valid UTF-8.
    const auto text = json::validUtf8(juce::String::createStringFromData(data, (int)size));
    if (xml::isUnsafe(text))
        return 0;
    // Text elements count as a level of their own; the limit is on elements.
    if (const auto root = juce::XmlDocument::parse(text);
        root != nullptr && depthOf(*root) > xml::maxDepth + 1)
        std::abort();
    return 0;
}
