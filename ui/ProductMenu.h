#pragma once

#include "core/Catalogue.h"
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

    bool operator==(const Entry& other) const { return action == other.action && text == other.text; }
};

/** The product's app: the last installed path that is an app bundle or no plug-in at all; an empty
    file when there is none. Says nothing of whether it is still on disk. */
File appOf(const ProductInfo& product);

/** The entries of a product's menu from its record, its job (or none) and its kept version (or
    none, with its size measured); appPresent tells whether appOf(product) is on disk. */
std::vector<Entry> forProduct(const ProductInfo& product, const Job* job, const flows::KeptVersionInfo* kept,
                              bool appPresent);

/** The entries of the header's menu: "Plug-in formats…", "Show log", "About Lumaret". */
std::vector<Entry> forHeader();
} // namespace lumaret::menu
