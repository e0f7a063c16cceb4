#pragma once

#include "flows/Session.h"
#include "ui/JobRunner.h"
#include "ui/Library.h"
#include "ui/ProductMenu.h"
#include "ui/Questions.h"

#include <functional>
#include <vector>

namespace lumaret
{
/** What choosing an entry of a "•••" menu does: the questions asked first (uninstall, removing
    the kept version) and the work that follows, the notes and the manager's "About". */
class MenuActions
{
public:
    /** One entry of a menu: its words and what choosing it does. */
    struct Choice
    {
        String text;
        std::function<void()> action;
        bool enabled = true;
    };

    /** All must outlive this. */
    MenuActions(Session& session, Library& library, JobRunner& runner, Questions& questions);

    /** The entries of a product's menu, in order, with the kept version's size measured now;
        empty for an unknown product. */
    std::vector<Choice> productEntries(const String& id);
    /** The entries of the header's menu. */
    std::vector<Choice> headerEntries();

    /** Asks the user, then removes the product. */
    void uninstall(const String& id);
    /** Asks the user, then deletes the product's kept version. */
    void removeKeptVersion(const String& id);
    /** Asks the user, then removes the kind from the product ("Remove Audio Unit…" of its menu). */
    void removeKind(const String& id, const String& kind);
    /** Shows the notes of the product's latest release. */
    void showNotes(const String& id);
    /** "Repair": installs the current release again; when that is another version than the
        installed one (the only one the server gives), asks first, Cancel being the default. */
    void repair(const String& id);
    /** "Show log": reveals the log in the file browser, or says where it is when none starts. */
    void showLog();
    /** Says once, in a note, which files of ours were found damaged and kept. */
    void tellDamaged(const std::vector<Session::DamagedFile>& files);

    /** Where "Guided setup…" and "Plug-in formats…" go: they open views. */
    std::function<void(const String& id)> onGuidedSetup;
    std::function<void()> onFormats;

private:
    /** What choosing this entry of the product's menu does. */
    std::function<void()> actionFor(const menu::Entry& entry, const ProductInfo& product);

    Session& session;
    Library& library;
    JobRunner& runner;
    Questions& questions;
};
} // namespace lumaret
