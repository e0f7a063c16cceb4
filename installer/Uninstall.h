#pragma once

#include "core/Store.h"
#include "installer/ReceiptChange.h"

// Removing what a receipt lists (Uninstall.cpp). See Staging.h for the threading of every
// Installer function.
namespace lumaret::Installer
{
/** Removes what a receipt lists (shortcuts, then paths) as one plan, so that a failure puts
    everything back; items already gone are fine. The plan makes change true with its files (see
    applyPlan), and recorded, when given, says whether the state file holds it. */
Result uninstall(const Store::Receipt& receipt, const ReceiptChange& change = {}, bool* recorded = nullptr);
} // namespace lumaret::Installer
