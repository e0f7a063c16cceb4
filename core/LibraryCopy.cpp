/*
 * Keeps the last listed library in one JSON file and mirrors its products in inFile, so that
 * saving the same library again costs no write. Both save and load take the lock and then call
 * readOnce; damaged reads nothing itself, so it answers false until one of them has run.
 */
#include "core/LibraryCopy.h"

#include "core/AtomicFile.h"
#include "core/DamagedFile.h"
#include "core/Json.h"

namespace lumaret
{
namespace
{
constexpr int formatVersion = 1;
}

LibraryCopy::LibraryCopy(const File& libraryFile) : file(libraryFile) {}

void LibraryCopy::readOnce()
{
    if (std::exchange(read, true))
        return;
    // Set before the early returns, because load dereferences inFile's array without a check.
    inFile = juce::Array<var>();
    if (!file.existsAsFile())
        return;
    var document;
    auto parsed = json::parseFile(file, document);
    // The conversion to int alone would also accept the text "1".
    if (parsed.wasOk() && ((int)document["version"] != formatVersion || !document["version"].isInt() ||
                           !document["products"].isArray()))
        parsed = Result::fail("not a library copy of version " + String(formatVersion));
    if (parsed.failed())
    {
        foundDamaged = stillDamaged = true;
        damageKept = damaged::keep(file, parsed.getErrorMessage());
        return;
    }
    inFile = document["products"];
}

bool LibraryCopy::save(const var& products)
{
    const auto kept = products.isArray() ? products : var(juce::Array<var>());
    const juce::ScopedLock locked(lock);
    readOnce();
    // Most refreshes bring the same library: nothing to write.
    if (!stillDamaged && json::same(kept, inFile))
        return true;
    // Keeping the damaged file is tried again at each save until it succeeds.
    if (stillDamaged && !damageKept && !(damageKept = damaged::keep(file, "read earlier")))
        return false;

    auto top = std::make_unique<juce::DynamicObject>();
    top->setProperty("version", formatVersion);
    top->setProperty("products", kept);
    if (!replaceFileAtomically(file, juce::JSON::toString(var(top.release()), false, 15)))
        return false;
    // Updated only after the write: otherwise a retry after a failure would look unchanged and be
    // skipped.
    inFile = kept;
    stillDamaged = false;
    return true;
}

juce::Array<var> LibraryCopy::load()
{
    const juce::ScopedLock locked(lock);
    readOnce();
    juce::Array<var> products;
    for (const auto& entry : *inFile.getArray())
        if (entry.isObject() && entry["product"]["id"].toString().isNotEmpty())
            products.add(entry);
    return products;
}

bool LibraryCopy::damaged() const
{
    const juce::ScopedLock locked(lock);
    return foundDamaged;
}
} // namespace lumaret
