#pragma once

#include "core/Catalogue.h"

#include <map>

namespace lumaret
{
/** The manager's own settings, chosen by the customer: for now, which kinds of component installs
    and updates put on this computer. Kept in one JSON file, "settings.json" in the data folder,
    written like the state file. A plain value: whoever shares one between threads guards it (the
    Session's lock does). */
class Settings
{
public:
    File file;

    /** Every kind chosen, kept in settingsFile; nothing is read before load(). */
    explicit Settings(const File& settingsFile);

    /** "settings.json" in the data folder. */
    static File defaultFile();

    /** Replaces the choices with those of the file. A missing or damaged file, and any kind it does
        not mention (one added since), reads as chosen; never an error. A file that is there but
        isn't a settings file sets damaged and is kept beside itself first (damaged::keep,
        "settings.json.damaged"). */
    void load();

    /** Writes every choice to the file, all or nothing; false when it could not, the old file then
        unchanged. After a load that found the file damaged, writes only once it is kept. */
    bool save() const;

    /** Whether the last load found the file damaged. */
    bool damaged = false;

    /** Whether installs put components of this kind here. Types that are no kind (see
        formats::isKind) cannot be unchosen and always answer true. */
    bool isChosen(const String& kind) const;

    /** Chooses or unchooses a kind; a type that is no kind is ignored. Not saved until save(). */
    void choose(const String& kind, bool chosen);

    /** The chosen kinds, in the order of formats::kinds(). */
    StringArray chosenKinds() const;

private:
    std::map<String, bool> chosen;
    // Set once a copy of the damaged file is kept; save() tries again until it is.
    mutable bool damageKept = false;
};

/** The release's components that an install puts on this computer under these settings, in the
    release's order: those of chosen kinds, and those of types that are no kind (which the
    installer then refuses as unsupported). Empty when the release has only unchosen kinds: it
    then has nothing to install here, and flows::install says so. */
juce::Array<Component> componentsToInstall(const Release& release, const Settings& settings);

/** Whether the release has components but none that componentsToInstall keeps: an install of it
    is refused (the row says so in place of offering Install). */
bool offersOnlyUnchosenKinds(const Release& release, const Settings& settings);

/** The sentence of an install refused because the release has none of the chosen kinds. */
String noChosenFormatsMessage();
} // namespace lumaret
