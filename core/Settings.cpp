#include "core/Settings.h"

#include "core/AtomicFile.h"
#include "core/Formats.h"
#include "core/Json.h"
#include "core/Platform.h"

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
    const auto document = json::parse(file.loadFileAsString());
    const auto& formats = document["formats"];
    if (formats.getDynamicObject() == nullptr || formats.isArray())
        return;
    // Only an explicit false unchooses: a damaged member keeps the kind, as a missing one does.
    for (const auto& kind : formats::kinds())
        if (formats[juce::Identifier(kind)].isBool() && !(bool)formats[juce::Identifier(kind)])
            chosen[kind] = false;
}

bool Settings::save() const
{
    auto formats = std::make_unique<juce::DynamicObject>();
    for (const auto& kind : formats::kinds())
        formats->setProperty(kind, isChosen(kind));
    auto top = std::make_unique<juce::DynamicObject>();
    top->setProperty("version", 1);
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
    return !release.components.isEmpty() && componentsToInstall(release, settings).isEmpty();
}

String noChosenFormatsMessage()
{
    return "This release has only formats you chose not to install.";
}
} // namespace lumaret
