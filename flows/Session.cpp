/*
 * Loads the session's receipts and settings, then gives access to them under one lock. Readers get
 * copies, which stay valid after the lock is released but don't follow later changes. Damaged
 * files pass through two collections: one remembers what was ever noted, the other what is still
 * to be told.
 */
#include "flows/Session.h"

#include "core/Formats.h"
#include "core/DamagedFile.h"

namespace lumaret
{
Session::Session(const String& baseAddress, const File& stateFile)
    : api(baseAddress), store(stateFile), settings(stateFile.getSiblingFile("settings.json")),
      library(stateFile.getSiblingFile("library.json"))
{
    // Nothing else can see the store yet, so it is loaded without the lock.
    store.load();
    settings.load();
    if (store.damaged)
        noteDamaged({DamagedFile::Kind::receipts, {}, damaged::copyOf(store.file)});
    if (settings.damaged)
        noteDamaged({DamagedFile::Kind::settings, {}, damaged::copyOf(settings.file)});
}

void Session::noteDamaged(const DamagedFile& file)
{
    const juce::ScopedLock held(lock);
    // Entries compare by kind and product, not by copy, and noted is never emptied: damage found
    // again after takeDamaged() is not told twice.
    if (noted.insert(file).second)
        untold.push_back(file);
}

std::vector<Session::DamagedFile> Session::takeDamaged()
{
    const juce::ScopedLock held(lock);
    return std::exchange(untold, {});
}

std::optional<Store::Receipt> Session::receipt(const String& id) const
{
    const juce::ScopedLock held(lock);
    const auto found = store.installed.find(id);
    if (found == store.installed.end())
        return std::nullopt;
    return found->second;
}

Settings Session::currentSettings() const
{
    const juce::ScopedLock held(lock);
    return settings;
}

void Session::chooseOnly(const StringArray& kinds)
{
    const juce::ScopedLock held(lock);
    // Goes through the known kinds, so those not named are switched off and unknown names have no
    // effect.
    for (auto& kind : formats::kinds())
        settings.choose(kind, kinds.contains(kind));
}
} // namespace lumaret
