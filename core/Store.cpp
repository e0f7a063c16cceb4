#include "core/Store.h"

#include "core/AtomicFile.h"
#include "core/DamagedFile.h"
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

std::optional<std::map<String, Store::Receipt>> Store::read(String& problem) const
{
    problem.clear();
    std::map<String, Receipt> receipts;
    if (!file.exists())
        return receipts;
    var document;
    const auto parsed = json::parseFile(file, document);
    const auto& entries = document["installed"];
    if (parsed.failed() || !entries.isObject() || entries.isArray())
    {
        problem = parsed.failed() ? parsed.getErrorMessage() : "no \"installed\" object";
        return std::nullopt;
    }

    for (auto& member : entries.getDynamicObject()->getProperties())
    {
        // Read as far as it goes, as before; the file counts as damaged all the same.
        if (!isReceipt(member.value))
            problem = "the receipt of " + member.name.toString() + " is damaged";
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
    String problem;
    installed = read(problem).value_or(std::map<String, Receipt>());
    damaged = problem.isNotEmpty();
    damageKept = damaged && damaged::keep(file, problem);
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
    // stay. A damaged file is kept beside itself, then replaced by what a whole save would write:
    // its receipts as far as they read (as load has them), or those in memory when none do.
    String problem;
    const auto current = read(problem);
    if (problem.isNotEmpty() && !damaged::keep(file, problem))
        return false;
    if (current)
        installed = *current;
    set(id, receipt);
    // The writer syncs the file and its folder.
    return save();
}
} // namespace lumaret
