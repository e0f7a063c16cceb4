#pragma once

#include "core/Catalogue.h"
#include "core/Store.h"

// What is installed on this computer (InstalledVersion.cpp). Reads the disk: see Staging.h for the
// threading of every Installer function.
namespace lumaret::Installer
{
/** The version installed on this computer: the receipt's when all its paths exist, else the
    version read from the first of the release's destinations that exists ("0.0.0" when it
    names none), else empty. Either argument may be null. */
String installedVersion(const Store::Receipt* receipt, const Release* release);
} // namespace lumaret::Installer
