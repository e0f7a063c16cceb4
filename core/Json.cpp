/*
 * Reads JSON through simdjson into the framework's var values, and holds a few helpers for such
 * values and their text. The parse functions all end in parseWith, which lets dom::parse check the
 * syntax and Converter build the values, refusing names and strings that a juce::String can't
 * hold. dom::unholdable applies the same text rules to a parsed document without building
 * anything. Each parse has its own parser and names, so calls share no state.
 */
#include "core/Json.h"
#include "core/JsonDom.h"

#include <limits>
#include <string_view>
#include <unordered_map>

namespace lumaret::json
{
namespace
{
// The length of the well-formed sequence at p (RFC 3629: no over-long forms, no surrogates,
// nothing above U+10FFFF), or 0 when there is none. The text ends with a 0 byte.
int sequenceLength(const unsigned char* p)
{
    const auto b = p[0];
    // The closing 0 byte is never in range, so a sequence cut off by the end of the text fails
    // there, and the && chains below read no further.
    auto continuation = [p](int i, unsigned char low = 0x80, unsigned char high = 0xbf)
    { return p[i] >= low && p[i] <= high; };

    if (b < 0x80)
        return 1;
    // 0xc0 and 0xc1 are left out because they could only start over-long forms of ASCII.
    if (b >= 0xc2 && b <= 0xdf)
        return continuation(1) ? 2 : 0;
    if (b >= 0xe0 && b <= 0xef)
    {
        // After 0xe0 a second byte below 0xa0 would be an over-long form; after 0xed one above
        // 0x9f would be a surrogate, as in ED A0 80 for U+D800.
        const bool second = b == 0xe0   ? continuation(1, 0xa0)
                            : b == 0xed ? continuation(1, 0x80, 0x9f)
                                        : continuation(1);
        return second && continuation(2) ? 3 : 0;
    }
    if (b >= 0xf0 && b <= 0xf4)
    {
        // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last there is.
        const bool second = b == 0xf0   ? continuation(1, 0x90)
                            : b == 0xf4 ? continuation(1, 0x80, 0x8f)
                                        : continuation(1);
        return second && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}
} // namespace

// Looks for the first malformed byte and returns well-formed text as it is. Only when one is found
// is the text rebuilt, keeping the part already checked.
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
            // Writes U+FFFD for this one byte and tries again at the next, so a broken sequence
            // can give several: E2 82 41 becomes two of them and then "A".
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

juce::int64 toInt64(const juce::var& value)
{
    if (!value.isDouble())
        return (juce::int64)value;
    const double number = value;
    // 2^63 is exact as a double; every double below it converts safely.
    constexpr double limit = 9223372036854775808.0;
    // Only NaN differs from itself. It would pass both range tests below and reach the cast, which
    // is undefined for it.
    if (number != number)
        return 0;
    if (number >= limit)
        return std::numeric_limits<juce::int64>::max();
    // -2^63 itself fits an int64, so this test is strict, while the upper one must include 2^63,
    // one more than the largest int64.
    if (number < -limit)
        return std::numeric_limits<juce::int64>::min();
    return (juce::int64)number;
}

namespace
{
// Why the text can't be a juce::String, or empty: one ends at U+0000, and a value or name cut there
// could name another path.
String unholdableText(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return "a string holds the character U+0000";
    if (text.size() > (size_t)std::numeric_limits<int>::max())
        return "a string is too long";
    return {};
}

// Turns simdjson's document into the framework's values, refusing what those can't hold.
class Converter
{
public:
    // Calls itself for each child, as deep as the document is nested; the depth limit set in
    // dom::parse bounds that. The first failure ends the whole walk, so problem still describes
    // it.
    bool convert(simdjson::dom::element element, var& out)
    {
        using Type = simdjson::dom::element_type;
        switch (element.type())
        {
        case Type::ARRAY:
        {
            simdjson::dom::array elements;
            if (element.get(elements) != simdjson::SUCCESS)
                return false;
            juce::Array<var> items;
            // Reserves room for at most 1,048,576 items up front; a longer array grows as it is
            // filled.
            items.ensureStorageAllocated((int)juce::jmin<size_t>(elements.size(), 1u << 20));
            for (simdjson::dom::element child : elements)
            {
                var item;
                if (!convert(child, item))
                    return false;
                items.add(std::move(item));
            }
            // The framework's var has no moving assignment from an array: this one would copy it.
            out = var(std::move(items));
            return true;
        }
        case Type::OBJECT:
        {
            simdjson::dom::object members;
            if (element.get(members) != simdjson::SUCCESS)
                return false;
            auto* object = new juce::DynamicObject();
            // out owns the object from here on, so returning early on a bad member frees it.
            out = var(object);
            for (simdjson::dom::key_value_pair member : members)
            {
                const auto* name = nameOf(member.key);
                var value;
                if (name == nullptr || !convert(member.value, value))
                    return false;
                // When a name comes twice in one object, the later value replaces the earlier.
                object->getProperties().set(*name, std::move(value));
            }
            return true;
        }
        case Type::STRING:
        {
            std::string_view text;
            if (element.get(text) != simdjson::SUCCESS || !holdable(text))
                return false;
            out = String::fromUTF8(text.data(), (int)text.size());
            return true;
        }
        case Type::INT64:
        {
            const auto number = element.get_int64().value_unsafe();
            // 2147483647 becomes an int and 2147483648 an int64, so whoever tests a value's type
            // must accept both.
            if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
                out = (int)number;
            else
                out = (juce::int64)number;
            return true;
        }
        // simdjson gives this type only to numbers above the int64 range. As a double they may
        // lose their last digits.
        case Type::UINT64:
            out = (double)element.get_uint64().value_unsafe();
            return true;
        case Type::DOUBLE:
            out = element.get_double().value_unsafe();
            return true;
        case Type::BOOL:
            out = element.get_bool().value_unsafe();
            return true;
        case Type::NULL_VALUE:
            out = var();
            return true;
        }
        return false;
    }

    String problem;

private:
    bool holdable(std::string_view text)
    {
        problem = unholdableText(text);
        return problem.isEmpty();
    }

    // Member names repeat from object to object: each is pooled by the framework once per document.
    const juce::Identifier* nameOf(std::string_view text)
    {
        if (const auto found = names.find(text); found != names.end())
            return &found->second;
        if (text.empty())
            problem = "a member has no name";
        // The empty name is tested first, because holdable would clear the problem just set.
        if (text.empty() || !holdable(text))
            return nullptr;
        // Elements of an unordered_map stay where they are when it grows. convert relies on that:
        // it holds this pointer while nested objects add more names.
        return &names.emplace(text, juce::Identifier(String::fromUTF8(text.data(), (int)text.size())))
                    .first->second;
    }

    // The views point into the parser's own copy, which outlives the conversion.
    std::unordered_map<std::string_view, juce::Identifier> names;
};
} // namespace

// simdjson may read this far past the end of the text, so a smaller padding must not build.
static_assert(padding >= simdjson::SIMDJSON_PADDING);

namespace dom
{
// root points into the parser's memory: it is valid only while the parser lives and until it
// parses again.
juce::Result parse(simdjson::dom::parser& parser, const char* bytes, size_t size, bool padded,
                   simdjson::dom::element& root)
{
    // An empty file's bytes may be a null pointer, which the parser must never be given.
    if (size == 0)
        return juce::Result::fail("Not JSON: empty");
    if (parser.allocate(juce::jmax<size_t>(size, 64), (size_t)maxDepth) != simdjson::SUCCESS)
        return juce::Result::fail("Not JSON: too large to read");
    // The last argument makes simdjson copy the text into a padded buffer of its own, which is
    // skipped when the caller's bytes already have the padding.
    if (const auto error = parser.parse(bytes, size, !padded).get(root); error != simdjson::SUCCESS)
    {
        if (error == simdjson::DEPTH_ERROR)
            return juce::Result::fail("Not JSON: nested deeper than " + String(maxDepth) + " levels");
        if (error == simdjson::EMPTY)
            return juce::Result::fail("Not JSON: empty");
        return juce::Result::fail(String("Not JSON: ") + simdjson::error_message(error));
    }
    return juce::Result::ok();
}

// Makes the same tests as Converter in the same order, so both name the same first problem.
// Numbers, booleans and null can always be held.
juce::String unholdable(simdjson::dom::element element)
{
    using Type = simdjson::dom::element_type;
    switch (element.type())
    {
    case Type::ARRAY:
        for (simdjson::dom::element child : arrayOf(element))
            if (auto problem = unholdable(child); problem.isNotEmpty())
                return problem;
        return {};
    case Type::OBJECT:
        for (simdjson::dom::key_value_pair member : objectOf(element))
        {
            if (member.key.empty())
                return "a member has no name";
            if (auto problem = unholdableText(member.key); problem.isNotEmpty())
                return problem;
            if (auto problem = unholdable(member.value); problem.isNotEmpty())
                return problem;
        }
        return {};
    case Type::STRING:
        return unholdableText(textOf(element));
    default:
        return {};
    }
}
} // namespace dom

namespace
{
juce::Result parseWith(const char* bytes, size_t size, bool padded, var& result)
{
    result = var();
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto parsed = dom::parse(parser, bytes, size, padded, root); parsed.failed())
        return parsed;
    // Declared after the parser and so destroyed before it, as its names are views into the
    // parser's memory.
    Converter converter;
    var converted;
    if (!converter.convert(root, converted))
        return juce::Result::fail("Not JSON this manager can read: " + converter.problem);
    // Set only once everything is converted: after a failure result is void, never half a
    // document.
    result = std::move(converted);
    return juce::Result::ok();
}
} // namespace

juce::Result parse(const char* bytes, size_t size, var& result)
{
    return parseWith(bytes, size, false, result);
}

// The caller must leave at least padding readable bytes after size, since the text is not copied
// first.
juce::Result parseInPlace(const char* bytes, size_t size, var& result)
{
    return parseWith(bytes, size, true, result);
}

juce::Result parse(const juce::String& text, var& result)
{
    return parse(text.toRawUTF8(), text.getNumBytesAsUTF8(), result);
}

// A failure gives a void value, just as the text "null" does; use the overload with a Result to
// tell them apart.
juce::var parse(const juce::String& text)
{
    var result;
    parse(text, result);
    return result;
}

juce::Result parseFile(const juce::File& file, var& result)
{
    result = var();
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return juce::Result::fail("Couldn't read " + file.getFullPathName());
    return parse(static_cast<const char*>(bytes.getData()), bytes.getSize(), result);
}

// Compares deeply and strictly. The order of members counts too: {"a":1,"b":2} is not the same as
// {"b":2,"a":1}.
bool same(const var& a, const var& b)
{
    if (const auto* left = a.getArray())
    {
        const auto* right = b.getArray();
        if (right == nullptr || left->size() != right->size())
            return false;
        for (int i = 0; i < left->size(); ++i)
            if (!same(left->getReference(i), right->getReference(i)))
                return false;
        return true;
    }
    if (auto* left = a.getDynamicObject())
    {
        auto* right = b.getDynamicObject();
        if (right == nullptr || left->getProperties().size() != right->getProperties().size())
            return false;
        const auto& those = right->getProperties();
        int i = 0;
        for (const auto& member : left->getProperties())
        {
            if (member.name != those.getName(i) || !same(member.value, *those.getVarPointerAt(i)))
                return false;
            ++i;
        }
        return true;
    }
    // The types must match as well because var's == converts: it finds 1 equal to "1".
    return b.getArray() == nullptr && b.getDynamicObject() == nullptr && a.hasSameTypeAs(b) && a == b;
}

// Members keep the order they are listed in, which same depends on.
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* result = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        result->setProperty(key, value);
    return juce::var(result);
}
} // namespace lumaret::json
