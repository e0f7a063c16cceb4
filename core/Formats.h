#pragma once

#include "core/Catalogue.h"

// The kinds of component a customer chooses among ("Plug-in formats…"): the component type keys
// of the catalogue, plus "vst2", which the catalogue may name although nothing here can install
// it. Every layer names a kind by its key and shows it by displayName.
namespace lumaret::formats
{
/** The kinds in the order the interface lists them: "vst3", "au", "clap", "aax", "vst2", "app". */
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
