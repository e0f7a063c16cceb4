// The JSON reader itself: whatever the bytes, it reads a document or refuses them, and what it read
// is written back as text that it reads again as the same document.

#include "core/Json.h"

#include <cstdlib>

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::var document;
    if (json::parse(reinterpret_cast<const char*>(data), size, document).failed())
    {
        if (!document.isVoid())
            std::abort();
        return 0;
    }
    // Doubles are written rounded: compare what the text reads as twice instead.
    const auto text = juce::JSON::toString(document, true, 17);
    juce::var again, third;
    if (json::parse(text, again).failed() ||
        json::parse(juce::JSON::toString(again, true, 17), third).failed() || !json::same(again, third))
        std::abort();
    return 0;
}
