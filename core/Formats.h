#pragma once

#include "core/Catalogue.h"

#include <vector>

// The kinds of component a customer chooses among ("Plug-in formats…"): the component type keys
// of the catalogue, plus "vst2", which the catalogue may name although nothing here can install
// it. Every layer names a kind by its key and shows it by displayName; everything known of a kind
// is its row of table().
namespace lumaret::formats
{
/** One kind of component. */
struct Kind
{
    const char* key;          // the catalogue's type key: "vst3"
    const char* displayName;  // what the customer reads for it: "VST3"
    const char* phrase;       // how a sentence lists it: "VST3 plugin"
    const char* bundleEnding; // the file name ending of its bundles: ".vst3"
    const char* folder;       // where it installs on the Mac ("~/" is the home folder); empty when
                              // nothing here installs it
};

/** Every kind, in the order the interface lists them: vst3, au, clap, aax, vst2, app. */
const std::vector<Kind>& table();

/** The row of a type key (keys are case-sensitive); nullptr for any other word. */
const Kind* find(const String& type);

/** The keys of table(), in its order: "vst3", "au", "clap", "aax", "vst2", "app". */
const StringArray& kinds();

/** Whether the type key is one of kinds(). */
bool isKind(const String& type);

/** What the customer reads for a kind: "VST3", "Audio Unit", "CLAP", "AAX", "VST2",
    "Standalone app"; any other key in capitals, as the installer names types it can't install. */
String displayName(const String& kind);

/** The kind of an installed item, told by the folder it lies in (its type's destination folder,
    either Applications folder for apps); empty when it lies in none of them. Reads only the
    environment (LUMARET_INSTALL_ROOT), not the disk. */
String kindOf(const File& installedItem);
} // namespace lumaret::formats
