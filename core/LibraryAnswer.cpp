/*
 * Turns the bytes of a library answer into product and release records straight from simdjson's
 * document, without framework values in between. The small helpers look up a member and check its
 * type before it is converted, so a wrong type refuses the whole answer instead of reading as
 * empty text or 0. Elements live only as long as the parser in readLibraryAnswer, so whatever is
 * kept is copied into Strings and numbers before it returns.
 */
#include "core/LibraryAnswer.h"

#include "core/JsonDom.h"

#include <cmath>

namespace lumaret
{
namespace
{
using simdjson::dom::element;
using Type = simdjson::dom::element_type;

// A member's value as the framework's values have it: none for a missing member and for null, the
// last one where a name repeats.
std::optional<element> member(element object, std::string_view name)
{
    // The scan runs to the end instead of stopping at the first match: {"id":"a","id":"b"} gives
    // "b". Null is tested after the loop, so a null that comes last also hides an earlier value.
    // The element must already be known to be an object.
    std::optional<element> found;
    for (simdjson::dom::key_value_pair entry : json::dom::objectOf(object))
        if (entry.key == name)
            found = entry.value;
    if (found && found->type() == Type::NULL_VALUE)
        return std::nullopt;
    return found;
}

bool isObject(const std::optional<element>& value)
{
    return value && value->type() == Type::OBJECT;
}

bool isText(const std::optional<element>& value)
{
    return value && value->type() == Type::STRING;
}

bool isTextOrNone(const std::optional<element>& value)
{
    return !value || isText(value);
}

// Missing members read as empty text.
String text(const std::optional<element>& value)
{
    if (!isText(value))
        return {};
    // The length goes along because a string_view promises no terminating zero.
    const auto bytes = json::dom::textOf(*value);
    return String::fromUTF8(bytes.data(), (int)bytes.size());
}

bool isWholeNumberOrNone(const std::optional<element>& value)
{
    if (!value)
        return true;
    switch (value->type())
    {
    case Type::INT64:
    case Type::UINT64:
        return true;
    case Type::DOUBLE:
    {
        // Numbers written with a fraction or an exponent arrive as doubles: 3.0 and 1e3 pass, 3.5
        // does not.
        const double number = value->get_double().value_unsafe();
        return number == std::floor(number);
    }
    default:
        return false;
    }
}

// As json::toInt64 reads the number the framework's reader makes of it.
int64 wholeNumber(const std::optional<element>& value)
{
    if (!value)
        return 0;
    switch (value->type())
    {
    case Type::INT64:
        return value->get_int64().value_unsafe();
    // simdjson uses this type only for integers above the int64 range, so the detour through
    // double ends in toInt64's clamp: 2^63 reads as the largest int64.
    case Type::UINT64:
        return json::toInt64((double)value->get_uint64().value_unsafe());
    case Type::DOUBLE:
        return json::toInt64(value->get_double().value_unsafe());
    default:
        return 0;
    }
}

bool isTextsOrNone(const std::optional<element>& value)
{
    if (!value)
        return true;
    if (value->type() != Type::ARRAY)
        return false;
    for (element item : json::dom::arrayOf(*value))
        if (item.type() != Type::STRING)
            return false;
    return true;
}

// Release::isWellFormed and Release::fromVar at once: false when the value is not a release.
bool readRelease(const std::optional<element>& value, Release& release)
{
    // A missing release is accepted and leaves the record as the caller made it.
    if (!value)
        return true;
    if (!isObject(value))
        return false;
    const auto version = member(*value, "version"), sha256 = member(*value, "sha256"),
               notes = member(*value, "notes"), size = member(*value, "size"),
               components = member(*value, "components");
    // Types are checked before anything is stored, since text and wholeNumber would quietly turn a
    // wrong type into empty or 0.
    if (!isTextOrNone(version) || !isTextOrNone(sha256) || !isTextOrNone(notes) || !isWholeNumberOrNone(size))
        return false;
    if (components && components->type() != Type::ARRAY)
        return false;
    release.version = text(version);
    release.sha256 = text(sha256);
    release.notes = text(notes);
    release.size = wholeNumber(size);
    if (!components)
        return true;
    const auto items = json::dom::arrayOf(*components);
    release.components.ensureStorageAllocated((int)items.size());
    for (element item : items)
    {
        // Failing from here on leaves release partly filled; readLibraryAnswer then drops the
        // whole answer, so the partial record goes no further.
        if (item.type() != Type::OBJECT)
            return false;
        const auto type = member(item, "type"), source = member(item, "source"),
                   launch = member(item, "launch"), replaces = member(item, "replaces");
        if (!isTextOrNone(type) || !isTextOrNone(source) || !isTextOrNone(launch) || !isTextsOrNone(replaces))
            return false;
        Component component;
        component.type = text(type);
        component.source = text(source);
        component.launch = text(launch);
        if (replaces)
            for (element name : json::dom::arrayOf(*replaces))
                component.replaces.add(text(name));
        release.components.add(std::move(component));
    }
    return true;
}

std::optional<LibraryAnswer> refuse(String* why, const String& problem)
{
    if (why != nullptr)
        *why = problem;
    return std::nullopt;
}
} // namespace

std::optional<LibraryAnswer> readLibraryAnswer(std::string& body, String* why)
{
    // The size is taken before the padding is added: the parser is told of the document alone but
    // may read past its end. Cutting the spaces off again is possible before root is used, because
    // simdjson's document holds its own copy of strings and numbers.
    const auto size = body.size();
    body.append(json::padding, ' ');
    simdjson::dom::parser parser;
    element root;
    const bool parsed = json::dom::parse(parser, body.data(), size, true, root).wasOk();
    body.resize(size);
    // What the framework's values can't hold is no JSON to this manager, wherever it is.
    if (!parsed || root.type() != Type::OBJECT || json::dom::unholdable(root).isNotEmpty())
        return std::nullopt;

    const auto products = member(root, "products");
    // A null "products" counts as missing and is refused, while an empty array gives an answer
    // without products.
    if (!products || products->type() != Type::ARRAY)
        return refuse(why, "no \"products\" array");
    LibraryAnswer answer;
    const auto entries = json::dom::arrayOf(*products);
    answer.products.reserve(entries.size());
    for (element entry : entries)
    {
        const auto product = entry.type() == Type::OBJECT ? member(entry, "product") : std::nullopt;
        const auto id = isObject(product) ? member(*product, "id") : std::nullopt;
        // An entry, product or id of the wrong type has become none by now and ends here. The name
        // is looked up last: a text id proves that product is an object and can be dereferenced.
        if (!isText(id) || json::dom::textOf(*id).empty() || !isTextOrNone(member(*product, "name")))
            return refuse(why, "an entry without a product id");
        ProductInfo info;
        info.id = text(id);
        info.name = text(member(*product, "name"));
        if (!readRelease(member(entry, "latest"), info.latest))
            return refuse(why, "the release of " + info.id + " has members of the wrong type");
        answer.products.push_back(std::move(info));
    }
    if (!readRelease(member(root, "app"), answer.app))
        return refuse(why, "the manager's release has members of the wrong type");
    return answer;
}
} // namespace lumaret
