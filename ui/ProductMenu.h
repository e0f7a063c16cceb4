#pragma once

#include "core/Catalogue.h"
#include "core/Settings.h"
#include "flows/KeptVersions.h"
#include "ui/Job.h"
#include "ui/MenuAction.h"

#include <vector>

// The "•••" menus as data: which entries a product's menu and the header's menu hold, in order,
// with their words. What choosing one does is the caller's (MenuActions).
namespace lumaret::menu
{
/** One entry: what it does and its words. */
struct Entry
{
    Action action;
    String text;
    /** The kind an entry adds or removes; empty for the others. */
    String kind = {};
    /** False for a line that only tells something: shown, but it can't be chosen. */
    bool enabled = true;

    bool operator==(const Entry& other) const
    {
        return action == other.action && text == other.text && kind == other.kind && enabled == other.enabled;
    }
};

/** The product's app: the last installed path that is an app bundle or no plug-in at all; an empty
    file when there is none. Says nothing of whether it is still on disk. */
File appOf(const ProductInfo& product);

/** The entries of a product's menu from its record, its job (or none) and its kept version (or
    none, with its size measured); appPresent tells whether appOf(product) is on disk. A kept
    version that can't be put back (its record unreadable, or the version installed) is offered
    for removal only, an unreadable one under a line that says so. With the
    chosen kinds, an installed product whose kinds differ from them offers "Add Audio Unit" (online
    only: it downloads) and "Remove Audio Unit…" for each kind apart. */
std::vector<Entry> forProduct(const ProductInfo& product, const Job* job, const flows::KeptVersionInfo* kept,
                              bool appPresent, const Settings* chosen = nullptr, bool online = true);

/** The entries of the header's menu: "Plug-in formats…", "Show log", "About Lumaret". */
std::vector<Entry> forHeader();
} // namespace lumaret::menu
