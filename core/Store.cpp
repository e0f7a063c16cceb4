#include "core/Store.h"

#include "core/AtomicFile.h"
#include "core/Json.h"

namespace lumaret
{
namespace
{
StringArray stringsFrom(const var& value)
{
    StringArray strings;
    if (auto* array = value.getArray())
        for (auto& element : *array)
            strings.add(element.toString());
    return strings;
}

var toVar(const StringArray& strings)
{
    juce::Array<var> array;
    for (auto& s : strings)
        array.add(s);
    return array;
}
} // namespace

Store::Store(const File& stateFile) : file(stateFile) {}

void Store::load()
{
    installed.clear();
    const auto document = json::parse(file.loadFileAsString());
    auto* receipts = document["installed"].getDynamicObject();
    if (receipts == nullptr || document["installed"].isArray())
        return;

    for (auto& member : receipts->getProperties())
    {
        Receipt receipt;
        receipt.version = member.value["version"].toString();
        receipt.paths = stringsFrom(member.value["paths"]);
        receipt.shortcuts = stringsFrom(member.value["shortcuts"]);
        installed[member.name.toString()] = receipt;
    }
}

bool Store::save() const
{
    auto receipts = std::make_unique<juce::DynamicObject>();
    for (auto& [id, receipt] : installed)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty("version", receipt.version);
        entry->setProperty("paths", toVar(receipt.paths));
        entry->setProperty("shortcuts", toVar(receipt.shortcuts));
        receipts->setProperty(id, var(entry.release()));
    }
    auto top = std::make_unique<juce::DynamicObject>();
    top->setProperty("version", 1);
    top->setProperty("installed", var(receipts.release()));
    return replaceFileAtomically(file, juce::JSON::toString(var(top.release()), false, 15));
}
} // namespace lumaret
