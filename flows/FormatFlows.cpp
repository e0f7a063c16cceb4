/*
 * Changes which kinds are chosen, finds the products that have or lack a kind, and removes a
 * kind's items from disk and receipts. A path's kind is worked out from the path itself, since a
 * receipt stores none. The session's lock is held while settings or receipts are copied or
 * changed, but not while installed items are removed. The product list given to removeKind may
 * therefore be out of date, so each receipt is looked up again before anything is removed.
 */
#include "flows/FormatFlows.h"

#include "core/Formats.h"
#include "core/Log.h"
#include "installer/Uninstall.h"
#include "flows/Reasons.h"

#include <optional>

namespace lumaret::flows
{
namespace
{
StringArray pathsOfKind(const StringArray& paths, const String& kind)
{
    StringArray found;
    for (const auto& path : paths)
        if (formats::kindOf(File(path)) == kind)
            found.add(path);
    return found;
}
} // namespace

Result chooseKind(Session& session, const String& kind, bool chosen)
{
    bool saved = false;
    StringArray now;
    {
        // Choosing, saving and reading back happen under one lock, so no other holder of it can
        // change the choice in between.
        const juce::ScopedLock held(session.lock);
        session.settings.choose(kind, chosen);
        saved = session.settings.save();
        now = session.settings.chosenKinds();
    }
    log::info("Formats: " + formats::displayName(kind) + (chosen ? " chosen" : " unchosen") +
              "; chosen now: " + now.joinIntoString(", "));
    if (saved)
        return Result::ok();
    log::error("Formats: settings could not be saved to " + session.settings.file.getFullPathName());
    return Result::fail(say(reasons::formatsNotSaved));
}

std::vector<ProductInfo> productsWithKind(Session& session, const Snapshot& snapshot, const String& kind)
{
    std::map<String, Store::Receipt> receipts;
    {
        const juce::ScopedLock held(session.lock);
        // A copy, so that the loops below run without the lock and can strike out entries without
        // touching the store.
        receipts = session.store.installed;
    }
    std::vector<ProductInfo> found;
    for (const auto& product : snapshot.products)
    {
        // Struck out whether or not the product matches, so that the second loop can't list it
        // again. With A and B in the snapshot and receipts for A and C, only C is left for that
        // loop.
        receipts.erase(product.id);
        if (product.installedVersion.isNotEmpty() && !pathsOfKind(product.paths, kind).isEmpty())
            found.push_back(product);
    }
    for (const auto& [id, receipt] : receipts)
        if (!pathsOfKind(receipt.paths, kind).isEmpty())
        {
            ProductInfo product;
            product.id = id;
            // A receipt holds no name, so the id stands in for it.
            product.name = id;
            product.installedVersion = receipt.version;
            product.paths = receipt.paths;
            product.managed = true;
            found.push_back(product);
        }
    return found;
}

StringArray productsMissingKind(const Snapshot& snapshot, const String& kind)
{
    StringArray ids;
    for (const auto& product : snapshot.products)
    {
        if (product.installedVersion.isEmpty() || !pathsOfKind(product.paths, kind).isEmpty())
            continue;
        for (const auto& component : product.latest.components)
            if (component.type == kind)
            {
                ids.add(product.id);
                // One component is enough; a second of the same kind would add the id twice.
                break;
            }
    }
    return ids;
}

KindsApart kindsApart(const ProductInfo& product, const Settings& settings)
{
    KindsApart apart;
    if (product.installedVersion.isEmpty())
        return apart;
    StringArray here;
    for (const auto& path : product.paths)
        here.addIfNotAlreadyThere(formats::kindOf(File(path)));
    StringArray offered;
    for (const auto& component : product.latest.components)
        offered.addIfNotAlreadyThere(component.type);
    // For example, with VST3 here, VST3 and AU offered and only AU chosen, VST3 is unchosen and AU
    // is missing. A path whose kind isn't in this list counts for neither.
    for (const auto& kind : formats::kinds())
    {
        if (here.contains(kind) && !settings.isChosen(kind))
            apart.unchosen.add(kind);
        if (offered.contains(kind) && !here.contains(kind) && settings.isChosen(kind))
            apart.missing.add(kind);
    }
    return apart;
}

Result removeKind(Session& session, const String& kind, const std::vector<ProductInfo>& products)
{
    const auto name = formats::displayName(kind);
    auto outcome = Result::ok();
    for (const auto& product : products)
    {
        const auto& id = product.id;
        // The first failure is the one told; every one is logged.
        const auto failed = [&](const Result& removed)
        {
            log::error("Remove " + name + " from " + id + " failed: " + removed.getErrorMessage());
            if (outcome.wasOk())
                outcome = Result::fail(
                    say(reasons::kindNotRemoved, {name, product.name, removed.getErrorMessage()}));
        };
        // The receipt as it is now: another flow may have replaced it since the list was taken.
        std::optional<Store::Receipt> current;
        {
            const juce::ScopedLock held(session.lock);
            const auto found = session.store.installed.find(id);
            if (found != session.store.installed.end())
                current = found->second;
        }
        if (!current)
        {
            // Found where its release puts it, in no receipt: it goes, and no receipt changes.
            StringArray found;
            for (const auto& path : pathsOfKind(product.paths, kind))
                if (File::isAbsolutePath(path) && File(path).exists())
                    found.add(path);
            // Items gone since the list was taken leave nothing to do, which is no failure.
            if (found.isEmpty())
                continue;
            log::info("Remove " + name + " from " + id + " (no receipt): " + found.joinIntoString(", "));
            if (const auto removed = Installer::uninstall(Store::Receipt{{}, found, {}}); removed.failed())
                failed(removed);
            continue;
        }
        const auto& receipt = *current;
        Store::Receipt removal;
        removal.paths = pathsOfKind(receipt.paths, kind);
        // The receipt no longer lists this kind, so the product is left alone.
        if (removal.paths.isEmpty())
            continue;
        // An app's shortcuts point into it and go with it.
        if (kind == "app")
            removal.shortcuts = receipt.shortcuts;

        // What stays is recorded by the plan that removes the rest; nothing left, no receipt.
        auto remaining = receipt;
        for (const auto& path : removal.paths)
            remaining.paths.removeString(path);
        for (const auto& path : removal.shortcuts)
            remaining.shortcuts.removeString(path);
        // A receipt of one plug-in and one app keeps its version and the app when the plug-in
        // goes. With the plug-in alone no path is left, so the whole receipt goes, along with any
        // shortcuts still in it.
        const auto after =
            remaining.paths.isEmpty() ? std::nullopt : std::optional<Store::Receipt>(remaining);

        log::info("Remove " + name + " from " + id + ": " + removal.paths.joinIntoString(", "));
        bool recorded = false;
        // The plan is given the state file and the entry to put there, and recorded tells whether
        // that was saved.
        const auto removed = Installer::uninstall(removal, {session.store.file, id, after}, &recorded);
        if (removed.failed())
        {
            failed(removed);
            continue;
        }
        {
            const juce::ScopedLock held(session.lock);
            // Reached only once the items are gone, so memory follows the disk even when the state
            // file wasn't saved. After a failed removal the receipt in memory stays as it was.
            session.store.set(id, after);
        }
        if (!recorded)
        {
            log::error("Remove " + name + " from " + id + ": the state file could not be saved");
            if (outcome.wasOk())
                outcome = Result::fail(say(reasons::kindRemovedNotRecorded, {name}));
        }
    }
    return outcome;
}
} // namespace lumaret::flows
