/*
 * Keeps the customer's choice of component kinds in memory and in a JSON file, and filters a
 * release's components by it. The map holds only what was set explicitly, and a kind missing from
 * it counts as chosen; load, save and the filters all rest on that default. load also notes
 * whether the file was damaged and whether a copy was kept, which save consults before it replaces
 * the file.
 */
#include "core/Settings.h"

#include "core/AtomicFile.h"
#include "core/DamagedFile.h"
#include "core/Formats.h"
#include "core/Json.h"
#include "core/Platform.h"
#include "core/Reasons.h"

namespace lumaret
{
Settings::Settings(const File& settingsFile) : file(settingsFile) {}

File Settings::defaultFile()
{
    return platform::dataDirectory().getChildFile("settings.json");
}

void Settings::load()
{
    chosen.clear();
    damaged = damageKept = false;
    if (!file.existsAsFile())
        return;
    var document;
    auto read = json::parseFile(file, document);
    const auto& formats = document["formats"];
    // An array is ruled out separately, at the top and as "formats", and counts as damage like
    // text that doesn't parse.
    if (read.wasOk() &&
        (!document.isObject() || document.isArray() || !formats.isObject() || formats.isArray()))
        read = Result::fail("no \"formats\" object");
    if (read.failed())
    {
        damaged = true;
        damageKept = damaged::keep(file, read.getErrorMessage());
        // The choices were cleared above, so every kind reads as chosen after damage.
        return;
    }
    // Only an explicit false unchooses: a damaged member keeps the kind, as a missing one does.
    for (const auto& kind : formats::kinds())
        if (formats[juce::Identifier(kind)].isBool() && !(bool)formats[juce::Identifier(kind)])
            chosen[kind] = false;
}

bool Settings::save() const
{
    // A damaged file is replaced only once a copy of it is kept.
    if (damaged && !damageKept && !(damageKept = damaged::keep(file, "read earlier")))
        return false;
    auto formats = std::make_unique<juce::DynamicObject>();
    // Writes all known kinds, the chosen ones too, so the file spells out the defaults. Members
    // for other names are not carried over.
    for (const auto& kind : formats::kinds())
        formats->setProperty(kind, isChosen(kind));
    auto top = std::make_unique<juce::DynamicObject>();
    top->setProperty("version", 1);
    // var takes over the released object and counts references to it, so nothing here deletes it.
    top->setProperty("formats", var(formats.release()));
    return replaceFileAtomically(file, juce::JSON::toString(var(top.release()), false, 15));
}

bool Settings::isChosen(const String& kind) const
{
    const auto found = chosen.find(kind);
    return found == chosen.end() || found->second;
}

void Settings::choose(const String& kind, bool isToBeChosen)
{
    if (formats::isKind(kind))
        chosen[kind] = isToBeChosen;
}

StringArray Settings::chosenKinds() const
{
    StringArray kinds;
    for (const auto& kind : formats::kinds())
        if (isChosen(kind))
            kinds.add(kind);
    return kinds;
}

juce::Array<Component> componentsToInstall(const Release& release, const Settings& settings)
{
    juce::Array<Component> components;
    for (const auto& component : release.components)
        if (settings.isChosen(component.type))
            components.add(component);
    return components;
}

bool offersOnlyUnchosenKinds(const Release& release, const Settings& settings)
{
    // A release without any components answers false: nothing was left out by choice.
    return !release.components.isEmpty() && componentsToInstall(release, settings).isEmpty();
}

String noChosenFormatsMessage()
{
    return say(reasons::noChosenFormats);
}
} // namespace lumaret
