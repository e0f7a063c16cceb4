#pragma once

#include "core/Catalogue.h"
#include "flows/Session.h"

#include <vector>

// Choosing the kinds of component installed here ("Plug-in formats…"), and bringing what is
// installed in line with the choice. Unchoosing a kind offers productsWithKind for removal through
// removeKind; choosing one again offers productsMissingKind, which gain it by being installed again
// (flows::install puts in every chosen kind of the latest release, replacing the others in place).
// Where one product's installed kinds differ from the chosen ones, kindsApart tells how.
namespace lumaret::flows
{
/** Chooses or unchooses a kind in the session's settings and saves them. Fails, with the choice
    kept in memory only, when the settings file could not be written. Blocks on the disk briefly. */
Result chooseKind(Session& session, const String& kind, bool chosen);

/** The products with an item of this kind on this computer: the snapshot's installed ones (by
    their receipts, or found where their release puts it) in its order, then those only a receipt
    of the session names (by id), in id order. What removeKind would change ("Remove Audio Unit
    from 4 products?"). */
std::vector<ProductInfo> productsWithKind(Session& session, const Snapshot& snapshot, const String& kind);

/** The ids of the snapshot's installed products whose latest release has a component of this kind
    that is not among their installed paths, in the snapshot's order: what installing again would
    add ("Add Audio Unit to 3 products?"). Reads only the snapshot (and the environment). */
StringArray productsMissingKind(const Snapshot& snapshot, const String& kind);

/** How an installed product's kinds differ from the chosen ones: kinds it has here that are not
    chosen, and chosen kinds of its latest release that it lacks, each in the order of
    formats::kinds(). Both empty for a product that isn't installed. */
struct KindsApart
{
    StringArray unchosen;
    StringArray missing;

    bool any() const { return !unchosen.isEmpty() || !missing.isEmpty(); }
};
KindsApart kindsApart(const ProductInfo& product, const Settings& settings);

/** Removes every item of this kind from these products, one plan per product (a failure puts that
    product's items back and leaves its receipt as it was): what its receipt lists as it is now,
    taking the removed paths out of the receipt (a receipt left with no paths goes, the product
    then no longer being installed), or, for a product without a receipt, what the product record
    found of the kind where its release puts it. Every product is tried; the result names the first
    failure. Call from a worker: blocks on the disk. */
Result removeKind(Session& session, const String& kind, const std::vector<ProductInfo>& products);
} // namespace lumaret::flows
