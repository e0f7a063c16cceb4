#include "core/Store.h"

#include "core/AtomicFile.h"
#include "core/Json.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

/** Syncs a file or folder to the disk; the rename of the state file included, once its folder is. */
void sync(const File& item)
{
    const int fd = ::open(item.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

/** An exclusive flock on a folder, held while the object lives: a lock file would be one more
    file in the data folder, and the state file itself is replaced by a rename on every write. */
class FolderLock
{
public:
    explicit FolderLock(const File& folder)
        : fd(::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
    }
    ~FolderLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd;
};
} // namespace

Store::Store(const File& stateFile) : file(stateFile) {}

std::optional<std::map<String, Store::Receipt>> Store::read() const
{
    std::map<String, Receipt> receipts;
    if (!file.exists())
        return receipts;
    const auto document = json::parse(file.loadFileAsString());
    auto* entries = document["installed"].getDynamicObject();
    if (entries == nullptr || document["installed"].isArray())
        return std::nullopt;

    for (auto& member : entries->getProperties())
    {
        Receipt receipt;
        receipt.version = member.value["version"].toString();
        receipt.paths = stringsFrom(member.value["paths"]);
        receipt.shortcuts = stringsFrom(member.value["shortcuts"]);
        receipts[member.name.toString()] = receipt;
    }
    return receipts;
}

void Store::load()
{
    installed = read().value_or(std::map<String, Receipt>());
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

void Store::set(const String& id, const std::optional<Receipt>& receipt)
{
    if (receipt)
        installed[id] = *receipt;
    else
        installed.erase(id);
}

bool Store::record(const String& id, const std::optional<Receipt>& receipt)
{
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    const FolderLock writers(folder);
    // Another process (a helper's plan, a recovery) may have written other receipts meanwhile: they
    // stay. A damaged file is replaced by what a whole save would have written.
    if (auto current = read())
        installed = std::move(*current);
    set(id, receipt);
    if (!save())
        return false;
    sync(file);
    sync(folder);
    return true;
}
} // namespace lumaret
