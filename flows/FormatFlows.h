#pragma once

#include "core/Catalogue.h"
#include "flows/Session.h"

// Choosing the kinds of component installed here ("Plug-in formats…"), and bringing what is
// installed in line with the choice. Unchoosing a kind offers productsWithKind for removal through
// removeKind; choosing one again offers productsMissingKind, which gain it by being installed again
// (flows::install puts in every chosen kind of the latest release, replacing the others in place).
namespace lumaret::flows
{
/** Chooses or unchooses a kind in the session's settings and saves them. Fails, with the choice
    kept in memory only, when the settings file could not be written. Blocks on the disk briefly. */
Result chooseKind(Session& session, const String& kind, bool chosen);

/** The ids of the products whose receipts list an item of this kind, in id order: what removeKind
    would change ("Remove Audio Unit from 4 products?"). */
StringArray productsWithKind(Session& session, const String& kind);

/** The ids of the snapshot's installed products whose latest release has a component of this kind
    that is not among their installed paths, in the snapshot's order: what installing again would
    add ("Add Audio Unit to 3 products?"). Reads only the snapshot (and the environment). */
StringArray productsMissingKind(const Snapshot& snapshot, const String& kind);

/** Removes every item of this kind that a receipt lists, one plan per product (a failure puts that
    product's items back and leaves its receipt as it was), and takes the removed paths out of the
    receipts; a receipt left with no paths goes, the product then no longer being installed. Every
    product is tried; the result names the first failure. Call from a worker: blocks on the disk. */
Result removeKind(Session& session, const String& kind);
} // namespace lumaret::flows
