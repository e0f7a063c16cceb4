#pragma once

#include "core/Store.h"

// Removing what a receipt lists (Uninstall.cpp). See Staging.h for the threading of every
// Installer function.
namespace lumaret::Installer
{
/** Removes what a receipt lists (shortcuts, then paths) as one plan, so that a failure puts
    everything back; items already gone are fine. */
Result uninstall(const Store::Receipt& receipt);
} // namespace lumaret::Installer
