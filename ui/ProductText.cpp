/*
 * Turns what is known of a product, its job and the server's reach into finished sentences in the
 * language in use. Nothing is remembered between calls, so a caller asks again whenever a record,
 * job or language changes. For a running job, status() hands over to jobText(), which puts
 * downloadDetail() into its download sentences, and that in turn is built from percent(), speed()
 * and timeLeft(). A finished check is split in two: status() goes on naming the version while
 * verdict() gives the result, and both rely on isVerdict() to agree on which jobs count. Lists of
 * kinds go through kindPhrase(), listed() and capitalised(), in that order.
 */
#include "ui/ProductText.h"

#include "core/Formats.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Reasons.h"
#include "flows/FormatFlows.h"
#include "ui/Translation.h"

namespace lumaret::text
{
using words::tr;

namespace
{
// The first letter upper-cased, after any opening mark ("[" of the pseudo-language).
String capitalised(const String& s)
{
    // Skips to the first letter and leaves what stands before it alone: "[audio unit" stops at 1
    // and gives "[" + "A" + "udio unit". Text without a letter runs to its end and comes back
    // unchanged, as does an empty one.
    int at = 0;
    while (at < s.length() && !juce::CharacterFunctions::isLetter(s[at]))
        ++at;
    return s.substring(0, at) + s.substring(at, at + 1).toUpperCase() + s.substring(at + 1);
}

// Between the parts of a download's progress: "43% · 2.1 MB/s".
const String separator = String::fromUTF8(" \xc2\xb7 ");

// A running uninstall's word as a preview's command line names it (always English).
const char* const uninstalling = "Uninstalling";

String stageText(InstallStage stage)
{
    // There is no default, so a compiler that warns about unhandled enum values can point at a
    // newly added stage. Installing breaks out to the return below, which also ends the function
    // for the compiler.
    switch (stage)
    {
    case InstallStage::preparing:
        return tr("Preparing…");
    case InstallStage::downloading:
        return tr("Downloading…");
    case InstallStage::checking:
        return tr("Checking…");
    case InstallStage::installing:
        break;
    }
    return tr("Installing…");
}
} // namespace

// The extern declaration in the header is what makes this constant visible to other files. It is
// built during static initialisation, whose order between files isn't fixed, so another file's
// static initialiser must not read it.
const String ellipsis = String::charToString(0x2026);

String percent(double fraction)
{
    return words::percent(fraction);
}

String speed(double bytesPerSecond)
{
    return words::speed(bytesPerSecond);
}

String amount(int64 bytes)
{
    // Download sizes are worded by words::downloadSize, while the kept version's size on disk goes
    // through words::bytes further down. A change to one doesn't reach the other.
    return words::downloadSize(bytes);
}

String timeLeft(double seconds)
{
    // The limits are compared before rounding: 59.7 seconds is still under 60 and reads "about 60
    // s left", while 200 seconds is 3.33 minutes and reads "about 3 min left". The jmax keeps a
    // last fraction of a second, such as 0.3, from reading as 0 s.
    if (seconds < 60.0)
        return tr("about {0} s left", {String(juce::jmax(1, juce::roundToInt(seconds)))});
    if (seconds < 3600.0)
        return tr("about {0} min left", {String(juce::roundToInt(seconds / 60.0))});
    return tr("about {0} h left", {String(juce::roundToInt(seconds / 3600.0))});
}

String downloadDetail(const Job& job)
{
    // A negative fraction means that nothing has been measured. jobText() tests for the same
    // before it builds a sentence around this text, so that no sentence is left with a gap.
    if (job.fraction < 0.0)
        return {};
    auto detail = percent(job.fraction);
    // A stall shows at once, rather than a speed and time left that no longer hold.
    if (job.waiting)
        return detail + separator + tr("waiting for the server…");
    if (job.bytesPerSecond > 0.0)
    {
        detail << separator << speed(job.bytesPerSecond);
        // Negative means not known, while 0 is a real value and is shown. The time is nested under
        // the speed, so it never appears without one: 0.43 with a speed and 8 seconds gives "43% ·
        // 2.1 MB/s · about 8 s left".
        if (job.secondsLeft >= 0.0)
            detail << separator << timeLeft(job.secondsLeft);
    }
    return detail;
}

String jobText(const Job& job)
{
    // The order decides here. An uninstall keeps its own word even in the cancelling state, while
    // for the other kinds a requested stop comes before what the job was doing. The stages are
    // looked at last, once the kinds with a sentence of their own have returned.
    if (job.kind == Job::Kind::uninstall)
        return tr("Uninstalling…");
    if (job.state == Job::State::cancelling)
        return tr("Cancelling…");
    if (job.kind == Job::Kind::rollBack)
        return tr("Rolling back…");
    if (job.kind == Job::Kind::rollForward)
        return tr("Rolling forward…");
    if (job.kind == Job::Kind::check)
        return tr("Checking installation…");
    if (job.kind == Job::Kind::removeKept)
        return tr("Removing the kept version…");
    // A delta says what it saves: "Updating · 38 MB of 2.1 GB · 43% · 2.1 MB/s".
    if (job.stage == InstallStage::downloading && job.fraction >= 0.0 && job.packageBytes > 0)
        return tr("Updating · {0} of {1} · {2}",
                  {amount(job.deltaBytes), amount(job.packageBytes), downloadDetail(job)});
    // Reached by a measured download without a package size to compare with. An unmeasured one
    // falls through to stageText() and reads just "Downloading…".
    if (job.stage == InstallStage::downloading && job.fraction >= 0.0)
        return tr("Downloading {0}", {downloadDetail(job)});
    // The request for the download, or its first bytes, not answered for a few seconds.
    if (job.waiting && job.stage == InstallStage::preparing)
        return tr("Preparing · waiting for the server…");
    return stageText(job.stage);
}

std::optional<Job> jobNamed(const String& word)
{
    // Tested apart because an uninstall is a kind of job and not one of the install stages. The
    // String comparison is by content, so the word must match exactly, capital included.
    if (word == uninstalling)
        return Job::uninstalling();
    if (const auto stage = installStageNamed(word))
        return Job::installing(*stage);
    return std::nullopt;
}

namespace
{
// A check's verdict stays on the row under the status line, which keeps saying the version.
bool isVerdict(const Job* job)
{
    // A check that is still running, or that ended in another state, is no verdict: status() then
    // treats it like any other job. Accepts nullptr, so callers needn't test first.
    return job != nullptr && job->kind == Job::Kind::check &&
           (job->state == Job::State::checked || job->state == Job::State::needsRepair);
}
} // namespace

namespace
{
// Not installed and offline, nothing is known of the product but why.
String offlineStatus(Reach reach)
{
    // Online shares the general sentence only to complete the switch; status() and setupStatus()
    // come here when the reach is something else.
    switch (reach)
    {
    case Reach::unreadable:
        return tr("The server's answer couldn't be read. Try again later.");
    case Reach::unanswered:
        return fromBelow(say(reasons::unanswered));
    case Reach::online:
    case Reach::unreachable:
        break;
    }
    return tr("Lumaret's server can't be reached right now.");
}
} // namespace

Status status(const ProductInfo& product, const Job* job, Reach reach, const Settings* settings)
{
    const bool online = reach == Reach::online;
    // Forgetting the job makes the three tests below pass it by. Otherwise the error of a check
    // that needs a repair would take the place of the version here and also appear as the verdict.
    if (isVerdict(job))
        job = nullptr;
    // Running comes before error, and error before note. A finished job that left neither falls
    // through, and the row speaks of the product's version again.
    if (job != nullptr && job->running())
        return {jobText(*job)};
    if (job != nullptr && job->error.isNotEmpty())
        return {fromBelow(job->error), true};
    if (job != nullptr && job->note.isNotEmpty())
        return {job->note};

    // An empty installed version means not installed. The test for unchosen kinds just below comes
    // before the one for reach, so its sentence also shows offline. It is passed over for an
    // installed product without an update, since there is nothing to fetch.
    const auto& installed = product.installedVersion;
    const auto& latest = product.latest.version;
    // The same sentence as the install's refusal (noChosenFormatsMessage), here in the user's words.
    if (settings != nullptr && offersOnlyUnchosenKinds(product.latest, *settings) &&
        (installed.isEmpty() || product.hasUpdate()))
        return {installed.isEmpty()
                    ? tr("This release has only formats you chose not to install.")
                    : tr("Version {0} installed. This release has only formats you chose not to install.",
                         {installed})};
    if (installed.isNotEmpty())
    {
        // Offline the release is only the last one seen: nothing is said about the newest.
        if (!online)
            return {installed == "0.0.0" ? tr("Installed.") : tr("Version {0} installed.", {installed})};
        if (product.hasUpdate())
            return {tr("Version {0} installed. Version {1} is ready.", {installed, latest})};
        // "0.0.0" isn't written out as a version, and without one the row doesn't claim that the
        // product is up to date either.
        if (installed == "0.0.0")
            return {tr("Installed.")};
        return {tr("Version {0} installed and up to date.", {installed})};
    }
    // Offline may be no internet here or the server down (worded for both), or an unreadable answer.
    if (!online)
        return {offlineStatus(reach)};
    // Here the product is not installed and the server was reached, so an empty latest version can
    // be put down to there being no release for this computer.
    if (latest.isNotEmpty())
        return {tr("Version {0} is ready to install.", {latest})};
    return {tr("Not available for this computer yet.")};
}

String setupStatus(const ProductInfo* product, Reach reach)
{
    const bool online = reach == Reach::online;
    // Comes before the reach is looked at, so a missing product reads "Loading…" offline too.
    if (product == nullptr)
        return tr("Loading…");
    const auto& latest = product->latest.version;
    const auto& installed = product->installedVersion;
    // Offline the release is only the last one seen: nothing is said about the newest.
    if (!online && installed.isNotEmpty())
        return installed == "0.0.0" ? tr("Installed.") : tr("Version {0} is installed.", {installed});
    if (!online)
        return offlineStatus(reach);
    // Both offline cases have returned, so the newest version may be named from here on. An
    // installed product without an update gets the plain "Version 1.2.0." below, the same as one
    // not yet installed.
    if (product->hasUpdate())
        return tr("Version {0} is installed. Version {1} is ready.", {installed, latest});
    if (latest.isNotEmpty())
        return tr("Version {0}.", {latest});
    return tr("{0} isn't available for this computer yet.", {product->name});
}

String kindPhrase(const String& type)
{
    if (type == "vst3")
        return tr("VST3 plugin");
    if (type == "au")
        return tr("Audio Unit");
    if (type == "clap")
        return tr("CLAP plugin");
    if (type == "aax")
        return tr("AAX plugin");
    if (type == "vst2")
        return tr("VST2 plugin");
    // Unknown types end up here as well as "app". A caller that must not name an unknown type as
    // an app has to ask formats::find first, as phrases() does.
    return tr("standalone app");
}

String kindName(const String& type)
{
    return type == "app" ? tr("Standalone app") : formats::displayName(type);
}

namespace
{
// "VST3 plugin, Audio Unit and CLAP plugin." for these kinds; empty for none.
String phrases(const StringArray& kinds)
{
    // Types unknown to formats::find are dropped and repeated ones named once: "vst3", "au", "au"
    // gives "VST3 plugin and Audio Unit." The full stop is part of the translated pattern, and the
    // test for empty keeps it from standing alone.
    StringArray parts;
    for (auto& type : kinds)
        if (formats::find(type) != nullptr)
            parts.addIfNotAlreadyThere(kindPhrase(type));
    return parts.isEmpty() ? String() : tr("{0}.", {capitalised(listed(parts))});
}

// "Audio Unit isn't chosen." / "Audio Unit and CLAP plugin aren't installed."
String kindsAre(const StringArray& kinds, const char* forms)
{
    StringArray names;
    for (auto& kind : kinds)
        names.add(kindPhrase(kind));
    // The count picks the form before or after the "|" and fills {0}; the names fill {1}, which is
    // why the forms passed in start with {1}. Repeated kinds are not merged here, so the list is
    // expected to hold each kind once, and at least one.
    return words::plural(kinds.size(), forms, {capitalised(listed(names))});
}
} // namespace

String componentsSentence(const Release& release, const Settings* settings)
{
    StringArray types;
    // Without settings the whole release is named. The result can be empty even for a release with
    // components, when none is chosen or none has a known type.
    const auto components =
        settings != nullptr ? componentsToInstall(release, *settings) : release.components;
    for (auto& component : components)
        types.add(component.type);
    return phrases(types);
}

String componentsLine(const ProductInfo& product, const Settings* settings)
{
    // An installed product without any known path has nothing to read its kinds from, so it is
    // described by its latest release, like one not installed.
    if (product.installedVersion.isEmpty() || product.paths.isEmpty())
        return componentsSentence(product.latest, settings);
    StringArray here;
    // The kind is worked out from the path itself. Several paths of one kind are merged later by
    // phrases().
    for (auto& path : product.paths)
        here.add(formats::kindOf(File(path)));
    StringArray parts{phrases(here)};
    if (settings != nullptr)
    {
        const auto apart = flows::kindsApart(product, *settings);
        if (!apart.unchosen.isEmpty())
            parts.add(kindsAre(apart.unchosen, "{1} isn't chosen.|{1} aren't chosen."));
        if (!apart.missing.isEmpty())
            parts.add(kindsAre(apart.missing, "{1} isn't installed.|{1} aren't installed."));
    }
    // phrases() gives an empty string when no path has a known kind. Left in, it would put a space
    // in front of the next sentence.
    parts.removeEmptyStrings();
    return parts.joinIntoString(" ");
}

std::optional<Status> verdict(const Job* job)
{
    if (!isVerdict(job))
        return std::nullopt;
    // isVerdict() has ruled out nullptr and left two states: needsRepair speaks through the error
    // and is flagged as one, checked speaks through the note.
    return job->state == Job::State::needsRepair ? Status{job->error, true} : Status{job->note};
}

String addKindEntry(const String& kind)
{
    return tr("Add {0}", {kindName(kind)});
}

String removeKindEntry(const String& kind)
{
    return tr("Remove {0}…", {kindName(kind)});
}

String componentLabel(const String& type)
{
    // An unknown type is turned into "app" before the phrase is looked up, so a checklist line
    // always has words. phrases() leaves such a type out instead.
    return capitalised(kindPhrase(formats::find(type) != nullptr ? type : String("app")));
}

String jobEnded(const String& name, Job::Kind kind, bool update, const Outcome& outcome)
{
    // The outcome is judged before the kind, so a failure reads alike for every kind: the name,
    // then the error. `update` matters only at the end, when none of the kinds above matched.
    if (outcome.cancelled())
        return tr("Installing {0} was cancelled.", {name});
    if (outcome.failed())
        return tr("{0}: {1}", {name, fromBelow(outcome.error)});
    if (kind == Job::Kind::uninstall)
        return tr("{0} uninstalled.", {name});
    if (kind == Job::Kind::rollBack)
        return tr("{0} rolled back.", {name});
    if (kind == Job::Kind::rollForward)
        return tr("{0} rolled forward.", {name});
    if (kind == Job::Kind::check)
        return tr("{0} checked.", {name});
    if (kind == Job::Kind::removeKept)
        return tr("{0}: kept version removed.", {name});
    return update ? tr("{0} updated.", {name}) : tr("{0} installed.", {name});
}

String noMatch(const String& typed)
{
    return tr("No product matches “{0}”.", {typed});
}

String offlineNote(bool libraryRemembered, Reach reach)
{
    if (reach == Reach::unreadable)
        return libraryRemembered
                   ? tr("The server's answer couldn't be read. Showing your library as last seen.")
                   : tr("The server's answer couldn't be read. Showing what's installed on this computer.");
    // Reached, but silent: not offline, which would send the customer to check their own network.
    if (reach == Reach::unanswered)
        return libraryRemembered
                   ? tr("Lumaret's server didn't answer in time. Showing your library as last seen.")
                   : tr("Lumaret's server didn't answer in time. Showing what's installed on this computer.");
    // Any reach not handled above gets these words, online included, so this is to be asked only
    // while the server is out of reach.
    return libraryRemembered ? tr("Offline. Showing your library as last seen.")
                             : tr("Offline. Showing what's installed on this computer.");
}

String damagedFileNote(const Session::DamagedFile& file, const String& productName)
{
    using Kind = Session::DamagedFile::Kind;
    // The sentences give the copy's file name without its folder. Only the one for a kept
    // version's record uses productName, so that kind needs it filled in.
    const auto copy = file.copy.getFileName();
    switch (file.kind)
    {
    case Kind::receipts:
        return tr("Lumaret couldn't read its list of installed products. It kept the file as {0}.", {copy});
    case Kind::settings:
        return tr("Lumaret couldn't read its settings. It kept the file as {0}.", {copy});
    case Kind::library:
        return tr("Lumaret couldn't read the library it last received. It kept the file as {0}.", {copy});
    case Kind::keptRecord:
        break;
    }
    return tr("Lumaret couldn't read the record of the version {0} keeps. It kept the file as {1}.",
              {productName, copy});
}

String readyTitle(const String& name)
{
    return tr("{0} is ready.", {name});
}

String readyHeading(bool ownWay, bool dawWay)
{
    // Both together must be tested first, because each single test below would also be true then.
    if (ownWay && dawWay)
        return tr("Two ways to use it.");
    if (ownWay)
        return tr("Use it on its own.");
    if (dawWay)
        return tr("Use it in your DAW.");
    return {};
}

String keptVersionEntry(const String& version, bool newer)
{
    return newer ? tr("Roll forward to {0}", {version}) : tr("Roll back to {0}", {version});
}

String removeKeptEntry(const String& version, int64 bytes)
{
    if (version.isEmpty())
        return tr("Remove kept version ({0})…", {words::bytes(bytes)});
    return tr("Remove version {0} ({1})…", {version, words::bytes(bytes)});
}

String whatsNewEntry(const String& name, const String& version)
{
    return tr("What's new in {0} {1}", {name, version});
}

String removeKeptQuestion(const String& name, const String& version)
{
    if (version.isEmpty())
        return tr("Remove the kept version of {0}?", {name});
    return tr("Remove version {0} of {1}?", {version, name});
}

String removeKeptMessage(const String& name, const String& version, int64 bytes, bool newer)
{
    const auto size = words::bytes(bytes);
    // Without a version there is none to go back or forward to, so `newer` plays no part. This
    // sentence numbers the name as {0} and the size as {1}, the two below start with the size: a
    // translation must follow the numbering of its own sentence.
    if (version.isEmpty())
        return tr("Lumaret can't read its record, so {0} can't go back to it. Removing it frees {1}.",
                  {name, size});
    return newer
               ? tr("This frees {0}. {1} can then no longer go forward to version {2}.",
                    {size, name, version})
               : tr("This frees {0}. {1} can then no longer go back to version {2}.", {size, name, version});
}

String repairQuestion(const String& name)
{
    return tr("Repair {0}?", {name});
}

String repairMessage(const String& latest, const String& installed)
{
    return tr("Repair installs version {0}, the version Lumaret can download. Version {1} can't be "
              "downloaded again.",
              {latest, installed});
}

String listed(const StringArray& names)
{
    // One name comes back as it is and an empty list as empty text, so the code below can count on
    // a last name and at least one before it.
    if (names.size() < 2)
        return names.joinIntoString("");
    // Works on a copy without the last name: "Aurora", "Brume", "Halo" becomes "Aurora, Brume" and
    // then "Aurora, Brume and Halo". With two names the copy holds one, and no comma is written.
    auto first = names;
    first.remove(first.size() - 1);
    return tr("{0} and {1}", {first.joinIntoString(tr(", ")), names[names.size() - 1]});
}

String formatQuestion(const String& kindName, int products, bool add)
{
    // The count chooses the form and stands as {0}, the kind as {1}: 4 products give "Remove Audio
    // Unit from 4 products?".
    return add ? words::plural(products, "Add {1} to {0} product?|Add {1} to {0} products?", {kindName})
               : words::plural(products, "Remove {1} from {0} product?|Remove {1} from {0} products?",
                               {kindName});
}

String formatMessage(const String& kindName, const StringArray& productNames, bool add)
{
    if (add)
        return tr("This installs the {0} of {1}.", {kindName, listed(productNames)});
    return tr("This removes the {0} of {1}. Choose {0} again to add it back.",
              {kindName, listed(productNames)});
}

String oneAfterAnother(const String& first, const String& second)
{
    return tr("{0} {1}", {first, second});
}

String checkSentences(const InstallationCheck& check)
{
    String said;
    // The first sentence is taken alone, so that nothing is joined to an empty text. Each sentence
    // passes through fromBelow() once, before joining; the growing text is not passed again. A
    // check without sentences gives empty text.
    for (const auto& sentence : check.sentences())
        said = said.isEmpty() ? fromBelow(sentence) : oneAfterAnother(said, fromBelow(sentence));
    return said;
}

String logPlace(const File& logFile)
{
    return tr("Lumaret's log is the file {0} in {1}.",
              {logFile.getFileName(), logFile.getParentDirectory().getFullPathName()});
}

String revealText()
{
    // Every platform name other than "mac" gets the File Explorer wording.
    return platform::name() == "mac" ? tr("Show in Finder") : tr("Show in File Explorer");
}

String menuText(menu::Action action, const String& name)
{
    // The last five actions are listed rather than covered by a default, so a compiler that warns
    // about unhandled values can point at a new one. They give empty text here; their words come
    // from whatsNewEntry(), keptVersionEntry(), removeKeptEntry(), addKindEntry() and
    // removeKindEntry().
    switch (action)
    {
    case menu::Action::guidedSetup:
        return tr("Guided setup…");
    case menu::Action::open:
        return tr("Open {0}", {name});
    case menu::Action::reveal:
        return revealText();
    case menu::Action::repair:
        return tr("Repair");
    case menu::Action::reinstall:
        return tr("Reinstall");
    case menu::Action::check:
        return tr("Check installation");
    case menu::Action::uninstall:
        return tr("Uninstall…");
    case menu::Action::keptUnusable:
        return tr("Kept version can't be used");
    case menu::Action::formats:
        return tr("Plug-in formats…");
    case menu::Action::showLog:
        return tr("Show log");
    case menu::Action::about:
        return tr("About Lumaret");
    case menu::Action::whatsNew:
    case menu::Action::rollBack:
    case menu::Action::removeKept:
    case menu::Action::addKind:
    case menu::Action::removeKind:
        break;
    }
    // The entries that name a version or a kind have functions of their own.
    return {};
}

String checkingText()
{
    return tr("Checking your products…");
}

String backOnline()
{
    return tr("Back online.");
}

String selfUpdateButton(const String& offeredVersion, bool updating, double progress)
{
    // A running update is looked at before the offered version, so the button keeps its words even
    // if no version is passed. Negative progress means unmeasured; 0 already shows a share, and
    // 0.42 reads "Updating Lumaret… 42%".
    if (updating)
        return progress >= 0.0 ? tr("Updating Lumaret… {0}", {percent(progress)}) : tr("Updating Lumaret…");
    if (offeredVersion.isNotEmpty())
        return tr("Update Lumaret to {0}", {offeredVersion});
    return {};
}

String selfUpdateWaits()
{
    return tr("Lumaret updates itself once the installs under way are done.");
}

String uninstallQuestion(const String& name)
{
    return tr("Uninstall {0}?", {name});
}

String uninstallMessage(const String& name)
{
    return tr("This removes {0} from this computer. You can install it again at any time.", {name});
}

String aboutTitle()
{
    return tr("About Lumaret");
}

String aboutMessage(const String& version)
{
    return tr("Lumaret {0}\nInstalls, updates and removes your Lumaret plug-ins and apps.", {version});
}

String formatsTitle()
{
    return tr("Plug-in formats");
}

String selfUpdateBlockedTitle()
{
    return tr("Update Lumaret");
}

String selfUpdateBlockedMessage(const String& reason)
{
    // The reason stands in front as a sentence of its own and "Or" carries on from it, so it has
    // to come with its own full stop.
    return tr("{0} Or download the new version and replace this one.", {fromBelow(reason)});
}

String selfUpdateFailedTitle()
{
    return tr("Lumaret couldn't update itself");
}
} // namespace lumaret::text
