#include "core/Store.h"

#include "core/Json.h"

#include <sys/stat.h>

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
    const auto text = juce::JSON::toString(var(top.release()), false, 15);

    juce::MemoryOutputStream bytes;
    bytes.writeText(text, false, false, "\r\n");

    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary(file);
    // The temporary file removes itself when it goes out of scope, whatever happens below.
    {
        // Unbuffered, so that a write cut short (a full disk) is seen: the framework's
        // replaceWithText ignores it and would put a cut-off file in place of every receipt.
        juce::FileOutputStream out(temporary.getFile(), 0);
        if (!out.openedOk() || !out.write(bytes.getData(), bytes.getDataSize()))
            return false;
        out.flush(); // on disk before the rename
        if (!out.getStatus().wasOk())
            return false;
    }
    chmod(temporary.getFile().getFullPathName().toRawUTF8(), 0600);
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace lumaret
