#pragma once

#include "core/Catalogue.h"
#include "core/Settings.h"
#include "flows/Session.h"
#include "installer/InstallationCheck.h"
#include "ui/Job.h"
#include "ui/MenuAction.h"
#include "ui/Reach.h"
#include "ui/ReasonText.h"

#include <optional>

// Every sentence the interface says about a product, in one place: the row, the guided setup and
// the preview renderer take their words from here. A new sentence goes here, written in English
// through words::tr (ui/Translation.h) with its translations in ui/languages/, and with a case in
// the table test (tests/ui/RowTextTest.cpp).
namespace lumaret::text
{
/** The single ellipsis character that ends "Preparing…", "Guided setup…" and the like. */
extern const String ellipsis;

/** A product row's status line, and whether it reports a failure. */
struct Status
{
    String text;
    bool isError = false;
};

/** What a product row says under the name, from its record, its job (or none) and whether the last
    refresh reached the server; a finished check leaves it to the version (its verdict is
    said below, see verdict). Offline the release is only the last one seen, so nothing is said
    of the newest: "Version 1.2.0 installed.", or not installed "Lumaret's server can't be reached
    right now." (or, when it answered with something unreadable, "The server's answer couldn't be
    read. Try again later."). With
    settings, a release to install or update to that has none of the chosen kinds says so. */
Status status(const ProductInfo& product, const Job* job, Reach reach, const Settings* settings = nullptr);

/** A running job's words: "Preparing…", "Preparing · waiting for the server…" (the download's
    request or its first bytes not answered for a few seconds), "Downloading 43% · 2.1 MB/s · about 8 s left"
   (speed and time as far as known), "Downloading 46% · waiting for the server…" (nothing arriving),
   "Downloading…" (no size known), "Checking…", "Installing…", "Cancelling…" (a stop asked for),
   "Uninstalling…", "Rolling back…", "Rolling forward…", "Checking installation…" or "Removing the kept
   version…". */
String jobText(const Job& job);

/** How far a download is: "43%", then the speed and the time left once known, or that it waits for
    the server; empty without a measure. */
String downloadDetail(const Job& job);

/** A size as a status line writes it: "420 KB", "3.8 MB", "38 MB", "2.1 GB" (1,000 bytes a KB). */
String amount(int64 bytes);

/** A speed as a status line writes it: "850 KB/s", "2.1 MB/s", "14 MB/s". */
String speed(double bytesPerSecond);

/** A time left: "about 8 s left", "about 3 min left", "about 2 h left". */
String timeLeft(double seconds);

/** The list area's sentence when the search matches nothing: "No product matches “…”." */
String noMatch(const String& typed);

/** The header's note while offline: the library as last seen, or only what is on this computer;
    saying why when the server was reached (an answer that isn't a library, or none in time). */
String offlineNote(bool libraryRemembered, Reach reach = Reach::unreachable);

/** The note that a file of ours couldn't be read and was kept beside itself; productName names
    the product whose kept version's record it was. */
String damagedFileNote(const Session::DamagedFile& file, const String& productName = {});

/** The ready step's heading: "Aurora is ready.". */
String readyTitle(const String& name);

/** The ready step's line over its cards, for the ways it shows (the app on its own, in a DAW);
    empty for none. */
String readyHeading(bool ownWay, bool dawWay);

/** The running job a job text names without its ellipsis ("Downloading", "Uninstalling" …), for
    words read from outside such as a preview's command line; nothing for any other word. */
std::optional<Job> jobNamed(const String& word);

/** The guided setup's sentence under the product's name; "Loading…" without a product. */
String setupStatus(const ProductInfo* product, Reach reach);

/** "VST3 plugin, Audio Unit and CLAP plugin." for the release's component types; empty when none
    is known. With settings, only the kinds an install would put here (componentsToInstall). */
String componentsSentence(const Release& release, const Settings* settings = nullptr);

/** A kind of component in a sentence: "VST3 plugin", "Audio Unit", "CLAP plugin", "AAX plugin",
    "VST2 plugin", and "standalone app" for anything else. */
String kindPhrase(const String& type);

/** A kind's name on its own, as the formats panel and its questions name it: "VST3", "Audio Unit",
    "CLAP", "AAX", "VST2", "Standalone app". */
String kindName(const String& type);

/** A row's line of components. For an installed product, the kinds on this computer (what its
    receipt lists, or what was found where its release puts them: "VST3 plugin and Audio Unit."),
    then, with settings, where they differ from the chosen kinds: "Audio Unit isn't chosen." and
    "CLAP plugin isn't installed." (flows::kindsApart). For one not installed, componentsSentence
    of its latest release. */
String componentsLine(const ProductInfo& product, const Settings* settings = nullptr);

/** A finished check's verdict, which the row shows in place of the components line while it stands
    ("Both components are intact.", or what is amiss as an error); nothing for any other job. */
std::optional<Status> verdict(const Job* job);

/** The menu entries that bring a product's kinds in line with the chosen ones: "Add Audio Unit"
    (an install puts it in) and "Remove Audio Unit…" (asked first). */
String addKindEntry(const String& kind);
String removeKindEntry(const String& kind);

/** A component type as one checklist line names it: "VST3 plugin", "Audio Unit", "CLAP plugin",
    "AAX plugin", and "Standalone app" for anything else. */
String componentLabel(const String& type);

/** The share done as the interface writes it: 0.426 is "43%". */
String percent(double fraction);

/** What a screen reader says when a product's job ends: "Aurora installed.", "Aurora updated.",
    "Aurora uninstalled.", "Aurora rolled back.", "Aurora rolled forward.", "Aurora checked.", "Aurora: kept
   version removed.", "Installing Aurora was cancelled.", or the name and the error. `update` tells an install
   over an older version. */
String jobEnded(const String& name, Job::Kind kind, bool update, const Outcome& outcome);

/** The menu entry that puts the kept version back: "Roll back to 1.0.0", or "Roll forward to 2.0.0"
    when the kept version is the newer one. */
String keptVersionEntry(const String& version, bool newer);

/** The menu entry that deletes the kept version, with what it takes on disk:
    "Remove version 1.0.0 (12 MB)…"; "Remove kept version (12 MB)…" without a version (its record
    can't be read). */
String removeKeptEntry(const String& version, int64 bytes);

/** The menu entry that shows a release's notes, and the title over them: "What's new in Aurora
    1.3.0". */
String whatsNewEntry(const String& name, const String& version);

/** The question before the kept version goes: "Remove version 1.0.0 of Aurora?", and its message
    with what it frees and that the product can then no longer go back (or forward) to it; without
    a version (its record can't be read), "Remove the kept version of Aurora?" and why it is no
    way back. */
String removeKeptQuestion(const String& name, const String& version);
String removeKeptMessage(const String& name, const String& version, int64 bytes, bool newer);

/** The question before a repair that can only install another version than the installed one:
    "Repair Orbit Comp?", and its message: "Repair installs version 2.0.0, the version Lumaret can
    download. Version 1.9.0 can't be downloaded again." */
String repairQuestion(const String& name);
String repairMessage(const String& latest, const String& installed);

/** Names in a sentence: "Aurora", "Aurora and Brume", "Aurora, Brume and Halo". */
String listed(const StringArray& names);

/** The question after a kind was unchosen ("Remove Audio Unit from 4 products?") or chosen again
    ("Add Audio Unit to 1 product?"), and its message naming the products. */
String formatQuestion(const String& kindName, int products, bool add);
String formatMessage(const String& kindName, const StringArray& productNames, bool add);

/** Two sentences one after the other, as the language sets them (Japanese without a space). */
String oneAfterAnother(const String& first, const String& second);

/** What a product's row says after its installation was checked: "All 3 components are intact.",
    or one sentence for each item that is not as installed; in the language in use. */
String checkSentences(const InstallationCheck& check);

/** Where the support log is, when no file browser could show it: "Lumaret's log is the file
    Lumaret.log in /folder." */
String logPlace(const File& logFile);

/** The desktop's name for showing a file in its folder: "Show in Finder" on the Mac. */
String revealText();

/** A menu entry's words that need no version: "Guided setup…", "Open Aurora", "Repair",
    "Reinstall", "Check installation", "Kept version can't be used", "Uninstall…", "Plug-in formats…", "Show
   log", "About Lumaret"
    (`name` is the product's, where the entry names it). */
String menuText(menu::Action action, const String& name);

/** What the view says while the first list loads: "Checking your products…". */
String checkingText();

/** What a screen reader hears when the server answers again after being out of reach. */
String backOnline();

/** The header's button for the manager's own update: "Update Lumaret to 1.0.3", "Updating
    Lumaret… 42%" while it runs (without a share while unmeasured), nothing without an update. */
String selfUpdateButton(const String& offeredVersion, bool updating, double progress);

/** Why that button waits while products' jobs run. */
String selfUpdateWaits();

/** The question before a product is uninstalled, and its message. */
String uninstallQuestion(const String& name);
String uninstallMessage(const String& name);

/** The note that answers "About Lumaret": its title and the version with what the manager does. */
String aboutTitle();
String aboutMessage(const String& version);

/** The title of the notes about choosing kinds ("Plug-in formats"). */
String formatsTitle();

/** The manager's own update that can't start: its title and why, offering the download instead. */
String selfUpdateBlockedTitle();
String selfUpdateBlockedMessage(const String& reason);

/** The title when the manager's own update failed. */
String selfUpdateFailedTitle();
} // namespace lumaret::text
