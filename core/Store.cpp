#include "core/Store.h"

#include "core/AtomicFile.h"
#include "core/DamagedFile.h"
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

bool isStrings(const var& value)
{
    if (!value.isArray())
        return false;
    for (auto& element : *value.getArray())
        if (!element.isString())
            return false;
    return true;
}

// A receipt as save writes it (a missing list of shortcuts reads as none).
bool isReceipt(const var& value)
{
    return value.isObject() && value["version"].isString() && isStrings(value["paths"]) &&
           (value["shortcuts"].isVoid() || isStrings(value["shortcuts"]));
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
    damaged = damageKept = false;
    if (!file.existsAsFile())
        return;

    var document;
    auto read = json::parseFile(file, document);
    const auto& receipts = document["installed"];
    if (read.wasOk() && (!receipts.isObject() || receipts.isArray()))
        read = Result::fail("no \"installed\" object");
    if (read.wasOk())
        for (auto& member : receipts.getDynamicObject()->getProperties())
        {
            // Read as far as it goes, as before; the file is kept all the same.
            if (!isReceipt(member.value))
                read = Result::fail("the receipt of " + member.name.toString() + " is damaged");
            Receipt receipt;
            receipt.version = member.value["version"].toString();
            receipt.paths = stringsFrom(member.value["paths"]);
            receipt.shortcuts = stringsFrom(member.value["shortcuts"]);
            installed[member.name.toString()] = receipt;
        }
    if (read.failed())
    {
        damaged = true;
        damageKept = damaged::keep(file, read.getErrorMessage());
    }
}

bool Store::save() const
{
    // A damaged file is replaced only once a copy of it is kept.
    if (damaged && !damageKept && !(damageKept = damaged::keep(file, "read earlier")))
        return false;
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
