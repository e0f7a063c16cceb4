#include "core/Xml.h"

#include "core/Json.h"

#include <cstring>

namespace lumaret::xml
{
namespace
{
// The end of a construct that starts at p, or null when it never ends.
const char* after(const char* p, const char* terminator)
{
    const auto* end = std::strstr(p, terminator);
    return end != nullptr ? end + std::strlen(terminator) : nullptr;
}

// The '>' that ends the tag starting at p, skipping quoted attribute values; null when none.
const char* tagEnd(const char* p)
{
    char quote = 0;
    for (; *p != 0; ++p)
    {
        if (quote != 0)
            quote = *p == quote ? 0 : quote;
        else if (*p == '"' || *p == '\'')
            quote = *p;
        else if (*p == '>')
            return p;
    }
    return nullptr;
}

bool startsWith(const char* p, const char* prefix)
{
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}
} // namespace

bool isUnsafe(const juce::String& text)
{
    // Declarations sit inside the DOCTYPE, which the walk below steps over.
    if (text.contains("<!ENTITY"))
        return true;

    int depth = 0;
    // Bytes are enough: in valid UTF-8 no byte of a longer sequence looks like ASCII.
    for (const auto* p = text.toRawUTF8(); p != nullptr && *p != 0;)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (startsWith(p, "<!--"))
            p = after(p, "-->");
        else if (startsWith(p, "<![CDATA["))
            p = after(p, "]]>");
        else if (startsWith(p, "<?"))
            p = after(p, "?>");
        else
        {
            const auto* end = tagEnd(p);
            if (end == nullptr)
                break;
            if (p[1] == '/')
                depth = depth > 0 ? depth - 1 : 0;
            else if (p[1] != '!' && end[-1] != '/' && ++depth > maxDepth)
                return true;
            p = end + 1;
        }
    }
    return false;
}

std::unique_ptr<juce::XmlElement> parse(const juce::File& file)
{
    if (!file.existsAsFile())
        return nullptr;
    const auto text = json::validUtf8(file.loadFileAsString());
    if (isUnsafe(text))
        return nullptr;
    return juce::XmlDocument::parse(text);
}
} // namespace lumaret::xml
