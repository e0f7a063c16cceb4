/*
 * Turns a product's state into a list of menu entries, without carrying any of them out. The order
 * of the tests in forProduct is the order of the menu, and an entry whose condition fails is left
 * out, except the line for an unreadable kept version, which is shown disabled. The caller
 * supplies what has to be looked up first, such as whether the app is present.
 */
#include "ui/ProductMenu.h"

#include "flows/FormatFlows.h"
#include "ui/ProductText.h"

namespace lumaret::menu
{
File appOf(const ProductInfo& product)
{
    static const StringArray pluginEndings{".vst3", ".component", ".clap", ".aaxplugin"};
    File app;
    // There is no early exit, so a later match replaces an earlier one: "A.app" followed by
    // "B.vst3" gives A.app, and "B.vst3" alone gives an empty file.
    for (auto& path : product.paths)
    {
        const bool plugin =
            std::any_of(pluginEndings.begin(), pluginEndings.end(),
                        [&path](const String& ending) { return path.endsWithIgnoreCase(ending); });
        if (path.endsWithIgnoreCase(".app") || !plugin)
            app = File(path);
    }
    return app;
}

std::vector<Entry> forProduct(const ProductInfo& p, const Job* job, const flows::KeptVersionInfo* kept,
                              bool appPresent, const Settings* chosen, bool online)
{
    const bool released = p.latest.version.isNotEmpty();
    std::vector<Entry> entries;
    if (released)
        entries.push_back({Action::guidedSetup, text::menuText(Action::guidedSetup, p.name)});
    if (appPresent)
        entries.push_back({Action::open, text::menuText(Action::open, p.name)});
    if (!p.paths.isEmpty())
        entries.push_back({Action::reveal, text::revealText()});
    if (p.latest.notes.trim().isNotEmpty())
        entries.push_back({Action::whatsNew, text::whatsNewEntry(p.name, p.latest.version)});
    // Repair takes the place of reinstall, so the two never appear together. With an update
    // waiting and no repair needed, neither does.
    if (job != nullptr && job->state == Job::State::needsRepair && released)
        entries.push_back({Action::repair, text::menuText(Action::repair, p.name)});
    else if (p.installedVersion.isNotEmpty() && released && !p.hasUpdate())
        entries.push_back({Action::reinstall, text::menuText(Action::reinstall, p.name)});
    if (p.managed && p.installedVersion.isNotEmpty())
        entries.push_back({Action::check, text::menuText(Action::check, p.name)});
    if (kept != nullptr && p.managed)
    {
        // A kept copy whose record can't be read, or of the version installed, is no way back;
        // its bytes are still there to be freed.
        if (kept->unreadable)
            entries.push_back(
                {Action::keptUnusable, text::menuText(Action::keptUnusable, p.name), {}, false});
        else if (kept->version != p.installedVersion)
            entries.push_back({Action::rollBack, text::keptVersionEntry(kept->version, kept->newer)});
        // Added whichever branch ran: with 2.0 installed, a kept 1.9 gives roll back and remove, a
        // kept 2.0 only remove.
        entries.push_back({Action::removeKept, text::removeKeptEntry(kept->version, kept->bytesOnDisk)});
    }
    // What was installed and what is chosen differ: the way to bring them in line.
    const bool busy = job != nullptr && job->running();
    // Kinds are compared only when no job is running, and a caller without settings gets none of
    // these entries.
    if (chosen != nullptr && !busy)
    {
        const auto apart = flows::kindsApart(p, *chosen);
        if (online && released)
            for (auto& kind : apart.missing)
                entries.push_back({Action::addKind, text::addKindEntry(kind), kind});
        // The entry carries its kind because several entries can share this action.
        for (auto& kind : apart.unchosen)
            entries.push_back({Action::removeKind, text::removeKindEntry(kind), kind});
    }
    if (p.managed)
        entries.push_back({Action::uninstall, text::menuText(Action::uninstall, p.name)});
    return entries;
}

std::vector<Entry> forHeader()
{
    std::vector<Entry> entries;
    // These entries belong to no product, so the name passed is empty.
    for (auto action : {Action::formats, Action::showLog, Action::about})
        entries.push_back({action, text::menuText(action, {})});
    return entries;
}
} // namespace lumaret::menu
