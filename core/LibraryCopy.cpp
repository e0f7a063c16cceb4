#include "core/LibraryCopy.h"

#include "core/AtomicFile.h"
#include "core/Json.h"

namespace lumaret::librarycopy
{
namespace
{
constexpr int formatVersion = 1;
}

bool save(const File& file, const var& products)
{
    auto top = std::make_unique<juce::DynamicObject>();
    top->setProperty("version", formatVersion);
    top->setProperty("products", products.isArray() ? products : var(juce::Array<var>()));
    return replaceFileAtomically(file, juce::JSON::toString(var(top.release()), false, 15));
}

juce::Array<var> load(const File& file)
{
    var document;
    if (!file.existsAsFile() || json::parse(file.loadFileAsString(), document).failed() ||
        (int)document["version"] != formatVersion)
        return {};
    juce::Array<var> products;
    if (auto* entries = document["products"].getArray())
        for (const auto& entry : *entries)
            if (entry.isObject() && entry["product"]["id"].toString().isNotEmpty())
                products.add(entry);
    return products;
}
} // namespace lumaret::librarycopy
