/*
 * Turns menu entries into things that can be run, and carries them out. The menu functions decide
 * which entries a product or the header gets; this class pairs them with actions that call the
 * runner, ask or tell through the questions, or open something on the system. Actions run later
 * than the menu is built, so those that work on a product mostly carry its id and look it up
 * again, doing nothing if it has gone.
 */
#include "ui/MenuActions.h"

#include "core/BuildVersion.h"
#include "core/Formats.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "ui/Launch.h"
#include "ui/ProductText.h"
#include "ui/WindowText.h"

namespace lumaret
{
MenuActions::MenuActions(Session& s, Library& l, JobRunner& r, Questions& q)
    : session(s), library(l), runner(r), questions(q)
{
}

// An unknown product gives an empty list, which the view takes as no menu at all. The details of
// the kept version stay in a local for the one call that builds the entries, and are passed as
// null when there are none.
std::vector<MenuActions::Choice> MenuActions::productEntries(const String& id)
{
    std::vector<Choice> choices;
    const auto* p = library.product(id);
    if (p == nullptr)
        return choices;
    // The kept version's size is a walk of its files: only when a menu shows it.
    std::optional<flows::KeptVersionInfo> kept;
    if (library.kept(id) != nullptr && p->managed)
        kept = flows::keptVersion(session, id);
    // The entry builder is told whether the application is on disk now, not merely whether the
    // product names one.
    const auto app = menu::appOf(*p);
    for (auto& entry : menu::forProduct(*p, library.job(id), kept ? &*kept : nullptr,
                                        app != File() && app.exists(), &library.formats(), library.online()))
        choices.push_back({entry.text, actionFor(entry, *p), entry.enabled});
    return choices;
}

// Captures values and never the reference `p`, since the choice is made after this call has
// returned and the library may have changed by then. The switch has no default case, so compilers
// can warn when a new action is left out.
std::function<void()> MenuActions::actionFor(const menu::Entry& entry, const ProductInfo& p)
{
    switch (entry.action)
    {
    case menu::Action::guidedSetup:
        return [this, id = p.id] { onGuidedSetup(id); };
    case menu::Action::open:
        return [app = menu::appOf(p)] { launch::openApplication(app); };
    case menu::Action::reveal:
        // The first path is read while the menu is built, so this entry needs a product with at
        // least one path.
        return [first = File(p.paths[0])] { platform::revealInFileBrowser(first); };
    case menu::Action::whatsNew:
        return [this, id = p.id] { showNotes(id); };
    case menu::Action::repair:
        return [this, id = p.id] { repair(id); };
    case menu::Action::reinstall:
        return [this, id = p.id] { runner.install(id); };
    case menu::Action::check:
        return [this, id = p.id] { runner.checkInstallation(id); };
    case menu::Action::rollBack:
        return [this, id = p.id] { runner.rollBack(id); };
    case menu::Action::removeKept:
        return [this, id = p.id] { removeKeptVersion(id); };
    case menu::Action::addKind:
        // An install puts in every chosen kind of the current release.
        return [this, id = p.id] { runner.install(id); };
    case menu::Action::removeKind:
        return [this, id = p.id, kind = entry.kind] { removeKind(id, kind); };
    case menu::Action::uninstall:
        return [this, id = p.id] { uninstall(id); };
    // These get an empty function here: the first is a line of information, and headerEntries
    // supplies the actions of the other three.
    case menu::Action::keptUnusable:
    case menu::Action::formats:
    case menu::Action::showLog:
    case menu::Action::about:
        break;
    }
    return {};
}

std::vector<MenuActions::Choice> MenuActions::headerEntries()
{
    std::vector<Choice> choices;
    for (auto& entry : menu::forHeader())
    {
        std::function<void()> action;
        // Whatever is neither formats nor the log opens the about text, so a new header entry
        // needs a branch of its own.
        if (entry.action == menu::Action::formats)
            action = [this] { onFormats(); };
        else if (entry.action == menu::Action::showLog)
            action = [this] { showLog(); };
        else
            action = [this] { questions.tell(text::aboutTitle(), text::aboutMessage(managerVersion())); };
        choices.push_back({entry.text, std::move(action)});
    }
    return choices;
}

// The runner starts only if the question is confirmed. The name is read now for the text, while
// the id is what the later action keeps.
void MenuActions::uninstall(const String& id)
{
    const auto* p = library.product(id);
    if (p == nullptr)
        return;
    // Return and Escape keep the product: it goes only when chosen.
    questions.askThen({text::uninstallQuestion(p->name),
                       text::uninstallMessage(p->name),
                       text::buttonText(text::Button::uninstall),
                       text::buttonText(text::Button::keep),
                       {},
                       true},
                      [this, id] { runner.uninstall(id); });
}

void MenuActions::removeKeptVersion(const String& id)
{
    const auto* p = library.product(id);
    if (p == nullptr || library.kept(id) == nullptr)
        return;
    // Read again from the session for the size and version in the question. It can come back empty
    // although the library listed a kept version, and then nothing is asked.
    const auto info = flows::keptVersion(session, id);
    if (!info)
        return;
    questions.askThen({text::removeKeptQuestion(p->name, info->version),
                       text::removeKeptMessage(p->name, info->version, info->bytesOnDisk, info->newer),
                       text::buttonText(text::Button::remove),
                       text::buttonText(text::Button::keep),
                       {},
                       true},
                      [this, id] { runner.removeKeptVersion(id); });
}

void MenuActions::removeKind(const String& id, const String& kind)
{
    const auto* p = library.product(id);
    if (p == nullptr)
        return;
    const auto name = text::kindName(kind);
    // Return and Escape keep it, as for a kind unchosen in "Plug-in formats…".
    questions.askThen({text::formatQuestion(name, 1, false),
                       text::formatMessage(name, StringArray(p->name), false),
                       text::buttonText(text::Button::remove),
                       text::buttonText(text::Button::keep),
                       {},
                       true},
                      [this, kind, product = *p]
                      {
                          // The runner takes whole products, so this is the copy made when the
                          // question was put; a refresh while it stood open doesn't affect it.
                          // Success is silent here, and a failure is told in a second message.
                          runner.removeKind(kind, {product},
                                            [this](const Result& removed)
                                            {
                                                if (removed.failed())
                                                    questions.tell(
                                                        text::formatsTitle(),
                                                        text::fromBelow(removed.getErrorMessage()));
                                            });
                      });
}

void MenuActions::showNotes(const String& id)
{
    // Shows the notes of the latest release, which may be newer than the installed one.
    if (const auto* p = library.product(id))
        questions.tell(text::whatsNewEntry(p->name, p->latest.version), p->latest.notes.trim());
}

// Repair is an install of the latest release. With 1.3 installed and 1.3 latest, or with no
// installed version known, it starts at once; with 1.2 installed it asks first, as the repair
// would also move the product to 1.3. The list's own button comes here too.
void MenuActions::repair(const String& id)
{
    const auto* p = library.product(id);
    if (p == nullptr)
        return;
    if (p->installedVersion.isEmpty() || p->installedVersion == p->latest.version)
    {
        runner.install(id);
        return;
    }
    // Another version than the installed one would replace it: Cancel is the default.
    questions.askThen({text::repairQuestion(p->name),
                       text::repairMessage(p->latest.version, p->installedVersion),
                       text::buttonText(text::Button::repair),
                       text::buttonText(text::Button::cancel),
                       {},
                       true},
                      [this, id] { runner.install(id); });
}

void MenuActions::showLog()
{
    // The file exists once something is written; a line says what was done.
    const auto file = log::currentFile();
    // A false result means that no file browser started, and the log's place is then shown as text
    // so the user can find it by hand.
    if (platform::revealInFileBrowser(file))
    {
        log::info("Show log: its folder was handed to the file browser");
        return;
    }
    log::info("Show log: no file browser could be started; its place was told instead");
    questions.tell(text::menuText(menu::Action::showLog, {}), text::logPlace(file));
}

// Gathers all damaged files into one message, a paragraph for each: three files give one box with
// two blank lines between its notes. No files means no message. A product that has left the
// library is named by its id.
void MenuActions::tellDamaged(const std::vector<Session::DamagedFile>& files)
{
    if (files.empty())
        return;
    StringArray notes;
    for (const auto& file : files)
    {
        const auto* p = library.product(file.productId);
        notes.add(text::damagedFileNote(file, p != nullptr ? p->name : file.productId));
    }
    questions.tell(text::damagedTitle(), notes.joinIntoString("\n\n"));
}
} // namespace lumaret
