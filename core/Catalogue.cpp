/*
 * Reads releases and delta offers out of parsed JSON and decides whether one version is newer than
 * another. For releases, reading and checking are separate: Release::fromVar turns absent members
 * into empty values and reports nothing, so a caller that must tell a malformed answer from an
 * empty one has to ask isWellFormed as well. A delta offer is checked and read in one step.
 * Versions stay plain texts in the records and are split into numbers only when compared.
 */
#include "core/Catalogue.h"

#include "core/Json.h"

#include <algorithm>
#include <cmath>

namespace lumaret
{
namespace
{
// Made once: a member named by a plain text is looked up in the framework's shared pool, under its
// lock, at every use, and a library is read member by member thousands of times.
const juce::Identifier typeKey{"type"}, sourceKey{"source"}, launchKey{"launch"}, replacesKey{"replaces"},
    componentsKey{"components"}, versionKey{"version"}, sha256Key{"sha256"}, notesKey{"notes"},
    sizeKey{"size"};

// A member's text form; missing members read as empty text.
String text(const var& object, const juce::Identifier& key)
{
    return object[key].toString();
}

StringArray textsOf(const var& value)
{
    // Anything but an array gives an empty list, so an absent list and an empty one read alike.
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
    // A whole number held as a double counts too: 3.0 passes, 3.5 doesn't.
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
    // The framework's var answers isObject for an array as well, hence the second test.
    return value.isVoid() || (value.isObject() && !value.isArray());
}

// The value of a part's leading decimal digits, after optional blanks and a minus sign.
int numberOf(const String& part)
{
    // Reading stops at the first character that isn't a digit: "12beta" gives 12, "beta" gives 0.
    auto p = part.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 value = 0;
    // Capping at the largest int after each digit keeps the 64-bit value from overflowing, however
    // long the part is, and makes the final cast to int fit.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin<juce::int64>(value * 10 + (*p - '0'), std::numeric_limits<int>::max());
    return (int)(negative ? -value : value);
}
} // namespace

Component Component::fromVar(const var& v)
{
    Component c;
    c.type = text(v, typeKey);
    c.source = text(v, sourceKey);
    c.launch = text(v, launchKey);
    c.replaces = textsOf(v[replacesKey]);
    return c;
}

bool Release::isWellFormed(const var& release)
{
    // A void release passes this and the checks below, since its members read as void too.
    if (!isObjectOrNone(release))
        return false;
    const auto& components = release[componentsKey];
    if (!components.isVoid() && !components.isArray())
        return false;
    // Members of an entry may be absent, but the entry itself must be an object; a single bad one
    // refuses the whole release.
    if (components.isArray())
        for (const auto& component : *components.getArray())
            if (!component.isObject() || component.isArray() || !isTextOrNone(component[typeKey]) ||
                !isTextOrNone(component[sourceKey]) || !isTextOrNone(component[launchKey]) ||
                !isTextsOrNone(component[replacesKey]))
                return false;
    return isTextOrNone(release[versionKey]) && isTextOrNone(release[sha256Key]) &&
           isTextOrNone(release[notesKey]) && isWholeNumberOrNone(release[sizeKey]);
}

std::optional<DeltaOffer> DeltaOffer::fromVar(const var& v, String* why)
{
    const auto refuse = [why](const char* text) -> std::optional<DeltaOffer>
    {
        if (why != nullptr)
            *why = text;
        return std::nullopt;
    };
    // Leaves why untouched, so a caller that starts with an empty text can tell a missing offer
    // from a refused one.
    if (v.isVoid())
        return std::nullopt;
    if (!v.isObject() || v.isArray())
        return refuse("the offered delta is not an object");
    const auto sha256 = v["sha256"].toString();
    if (!v["from"].isString() || v["from"].toString().isEmpty() || !v["url"].isString() ||
        !v["sha256"].isString() || sha256.length() != 64 ||
        !sha256.toLowerCase().containsOnly("0123456789abcdef"))
        return refuse("the offered delta lacks its version, address or digest");
    // Stricter than a release's size: a double is refused even when whole, such as 5.0.
    if (!(v["size"].isInt() || v["size"].isInt64()) || json::toInt64(v["size"]) < 1)
        return refuse("the offered delta has no size");
    // The digest is accepted in either case but kept in lower case.
    return DeltaOffer{v["from"].toString(), v["url"].toString(), json::toInt64(v["size"]),
                      sha256.toLowerCase()};
}

Release Release::fromVar(const var& v)
{
    Release r;
    // The empty version of this default release keeps hasUpdate from reporting an update.
    if (!v.isObject())
        return r;
    r.version = text(v, versionKey);
    r.sha256 = text(v, sha256Key);
    r.notes = text(v, notesKey);
    r.size = json::toInt64(v[sizeKey]);
    if (auto* array = v[componentsKey].getArray())
        for (auto& element : *array)
            r.components.add(Component::fromVar(element));
    return r;
}

bool ProductInfo::hasUpdate() const
{
    // Only a strictly newer release counts; an older or equal one gives -1 or 0.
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
    // The first differing part decides, as a number: "1.10" is above "1.9". Absent parts count as
    // 0, so "1.2" equals "1.2.0", and a fourth part is ignored.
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
