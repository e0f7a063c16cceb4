#include "core/Json.h"

#include <limits>

namespace lumaret::json
{
namespace
{
// The length of the well-formed sequence at p (RFC 3629: no over-long forms, no surrogates,
// nothing above U+10FFFF), or 0 when there is none. The text ends with a 0 byte.
int sequenceLength(const unsigned char* p)
{
    const auto b = p[0];
    auto continuation = [p](int i, unsigned char low = 0x80, unsigned char high = 0xbf)
    { return p[i] >= low && p[i] <= high; };

    if (b < 0x80)
        return 1;
    if (b >= 0xc2 && b <= 0xdf)
        return continuation(1) ? 2 : 0;
    if (b >= 0xe0 && b <= 0xef)
    {
        const bool second = b == 0xe0   ? continuation(1, 0xa0)
                            : b == 0xed ? continuation(1, 0x80, 0x9f)
                                        : continuation(1);
        return second && continuation(2) ? 3 : 0;
    }
    if (b >= 0xf0 && b <= 0xf4)
    {
        const bool second = b == 0xf0   ? continuation(1, 0x90)
                            : b == 0xf4 ? continuation(1, 0x80, 0x8f)
                                        : continuation(1);
        return second && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}
} // namespace

juce::String validUtf8(const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
    const auto* p = bytes;
    while (*p != 0)
    {
        const int length = sequenceLength(p);
        if (length == 0)
            break;
        p += length;
    }
    if (*p == 0)
        return text;

    juce::MemoryOutputStream out;
    out.write(bytes, (size_t)(p - bytes));
    while (*p != 0)
    {
        const int length = sequenceLength(p);
        if (length == 0)
        {
            out.write("\xef\xbf\xbd", 3);
            ++p;
        }
        else
        {
            out.write(p, (size_t)length);
            p += length;
        }
    }
    return out.toUTF8();
}

bool nestsTooDeep(const juce::String& text)
{
    int depth = 0;
    char quote = 0; // the quote of the string being read; the framework accepts ' as well as "
    bool escaped = false;
    // Bytes are enough: in valid UTF-8 no byte of a longer sequence looks like ASCII.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const char c = *p;
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return false;
}

juce::int64 toInt64(const juce::var& value)
{
    if (!value.isDouble())
        return (juce::int64)value;
    const double number = value;
    // 2^63 is exact as a double; every double below it converts safely.
    constexpr double limit = 9223372036854775808.0;
    if (number != number)
        return 0;
    if (number >= limit)
        return std::numeric_limits<juce::int64>::max();
    if (number < -limit)
        return std::numeric_limits<juce::int64>::min();
    return (juce::int64)number;
}

juce::var parse(const juce::String& text)
{
    const auto valid = validUtf8(text);
    return nestsTooDeep(valid) ? juce::var() : juce::JSON::parse(valid);
}

juce::Result parse(const juce::String& text, juce::var& result)
{
    const auto valid = validUtf8(text);
    if (nestsTooDeep(valid))
    {
        result = juce::var();
        return juce::Result::fail("JSON nested too deeply");
    }
    return juce::JSON::parse(valid, result);
}

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* result = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        result->setProperty(key, value);
    return juce::var(result);
}
} // namespace lumaret::json
