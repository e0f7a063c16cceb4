#include "core/Catalogue.h"

#include "core/Json.h"

#include <algorithm>
#include <cmath>

namespace lumaret
{
namespace
{
// A member's text form; missing members read as empty text.
String text(const var& object, const char* key)
{
    return object[key].toString();
}

StringArray textsOf(const var& value)
{
    StringArray result;
    if (auto* array = value.getArray())
        for (auto& element : *array)
            result.add(element.toString());
    return result;
}

bool isTextOrNone(const var& value)
{
    return value.isVoid() || value.isString();
}

bool isWholeNumberOrNone(const var& value)
{
    return value.isVoid() || value.isInt() || value.isInt64() ||
           (value.isDouble() && (double)value == std::floor((double)value));
}

bool isTextsOrNone(const var& value)
{
    if (value.isVoid())
        return true;
    if (!value.isArray())
        return false;
    return std::all_of(value.getArray()->begin(), value.getArray()->end(),
                       [](const var& element) { return element.isString(); });
}

bool isObjectOrNone(const var& value)
{
    return value.isVoid() || (value.isObject() && !value.isArray());
}

// The value of a part's leading decimal digits, after optional blanks and a minus sign.
int numberOf(const String& part)
{
    auto p = part.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin<juce::int64>(value * 10 + (*p - '0'), std::numeric_limits<int>::max());
    return (int)(negative ? -value : value);
}
} // namespace

Component Component::fromVar(const var& v)
{
    Component c;
    c.type = text(v, "type");
    c.source = text(v, "source");
    c.launch = text(v, "launch");
    c.replaces = textsOf(v["replaces"]);
    return c;
}

bool Release::isWellFormed(const var& release)
{
    if (!isObjectOrNone(release))
        return false;
    const auto& components = release["components"];
    if (!components.isVoid() && !components.isArray())
        return false;
    if (components.isArray())
        for (const auto& component : *components.getArray())
            if (!component.isObject() || component.isArray() || !isTextOrNone(component["type"]) ||
                !isTextOrNone(component["source"]) || !isTextOrNone(component["launch"]) ||
                !isTextsOrNone(component["replaces"]))
                return false;
    return isTextOrNone(release["version"]) && isTextOrNone(release["sha256"]) &&
           isTextOrNone(release["notes"]) && isWholeNumberOrNone(release["size"]);
}

std::optional<DeltaOffer> DeltaOffer::fromVar(const var& v, String* why)
{
    const auto refuse = [why](const char* text) -> std::optional<DeltaOffer>
    {
        if (why != nullptr)
            *why = text;
        return std::nullopt;
    };
    if (v.isVoid())
        return std::nullopt;
    if (!v.isObject() || v.isArray())
        return refuse("the offered delta is not an object");
    const auto sha256 = v["sha256"].toString();
    if (!v["from"].isString() || v["from"].toString().isEmpty() || !v["url"].isString() ||
        !v["sha256"].isString() || sha256.length() != 64 ||
        !sha256.toLowerCase().containsOnly("0123456789abcdef"))
        return refuse("the offered delta lacks its version, address or digest");
    if (!(v["size"].isInt() || v["size"].isInt64()) || json::toInt64(v["size"]) < 1)
        return refuse("the offered delta has no size");
    return DeltaOffer{v["from"].toString(), v["url"].toString(), json::toInt64(v["size"]),
                      sha256.toLowerCase()};
}

Release Release::fromVar(const var& v)
{
    Release r;
    if (!v.isObject())
        return r;
    r.version = text(v, "version");
    r.sha256 = text(v, "sha256");
    r.notes = text(v, "notes");
    r.size = json::toInt64(v["size"]);
    if (auto* array = v["components"].getArray())
        for (auto& element : *array)
            r.components.add(Component::fromVar(element));
    return r;
}

bool ProductInfo::hasUpdate() const
{
    return installedVersion.isNotEmpty() && latest.version.isNotEmpty() &&
           compareVersions(latest.version, installedVersion) == 1;
}

int compareVersions(const String& a, const String& b)
{
    // An empty text has no parts; otherwise every "." separates one, empty ones included.
    auto partsOf = [](const String& s)
    {
        StringArray parts;
        if (s.isNotEmpty())
            parts.addTokens(s, ".", "");
        return parts;
    };
    const auto left = partsOf(a), right = partsOf(b);
    for (int i = 0; i < 3; ++i)
    {
        const int x = i < left.size() ? numberOf(left[i]) : 0;
        const int y = i < right.size() ? numberOf(right[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
} // namespace lumaret
