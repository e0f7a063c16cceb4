/*
 * Pins the exact sentences a product is described with, given its versions, its job, the chosen
 * formats and how the server answered, and the action its row offers beside them. Many tests are
 * tables: a case builds a product and perhaps a job, calls the text function directly and compares
 * the words, with the small helpers at the top making jobs in the states the tables need. The
 * ProductRowAlone tests use a bare row with no view or library behind it, hand it a product, job
 * and reach through show(), and read its button back. Clicks there arrive through the message
 * loop, so a test waits for a callback's count before it goes on.
 */
#include "ViewFixture.h"

#include "core/Platform.h"
#include "ui/ProductText.h"

namespace lumaret::test
{
namespace
{
using text::ellipsis;

// One row of the status table. An empty job is passed on as a null pointer, which differs from a
// default Job{}: the table holds both and expects the same sentence for a product that is ready to
// install. The name is only used to tell which case failed.
struct StatusCase
{
    const char* name;
    const char* latest;
    const char* installed;
    std::optional<Job> job;
    bool online;
    String text;
    bool isError;
};

// A job in progress without speed or time. A negative fraction stands for a progress that isn't
// known: the sentence then has no percentage and ends in an ellipsis, as in \"Downloading…\". A
// known one is rounded, so 0.426 reads 43%.
Job running(InstallStage stage, double fraction)
{
    return Job::installing(stage, fraction);
}

// Gives the table a job that ended in an error. The status is then the error's own words, whatever
// the versions are, and is marked as an error.
Job failed(const String& error)
{
    return Job::failed(error);
}

// A download with its speed and remaining time. Each can drop out of the sentence by itself: a
// negative secondsLeft leaves out the time, and a speed of zero leaves out the speed, so 0.5 with
// 0.0 and -1.0 reads just \"Downloading 50%\".
Job measured(double fraction, double bytesPerSecond, double secondsLeft)
{
    auto job = Job::installing(InstallStage::downloading, fraction);
    job.bytesPerSecond = bytesPerSecond;
    job.secondsLeft = secondsLeft;
    return job;
}

// A download of the changes only, where deltaBytes is fetched in place of packageBytes. Speed and
// time are fixed, so each such case ends in \"2.1 MB/s\" and \"about 8 s left\" and only the sizes
// and the percentage vary. Sizes count in thousands with one decimal below ten: 38400000 of
// 2140000000 reads \"38 MB of 2.1 GB\".
Job delta(double fraction, int64 deltaBytes, int64 packageBytes)
{
    auto job = measured(fraction, 2.1e6, 8.4);
    job.deltaBytes = deltaBytes;
    job.packageBytes = packageBytes;
    return job;
}

// Keeps a speed and a remaining time on purpose: the sentence must leave both out while the job
// waits, so 0.456 reads 46% followed by the wait and nothing else.
Job waiting(double fraction)
{
    auto job = measured(fraction, 1.2e6, 30.0);
    job.waiting = true;
    return job;
}

// Waiting before any download has begun: the stage is still preparing and there is no fraction, so
// the sentence names the stage and the wait without a percentage.
Job waitingToStart()
{
    auto job = Job::installing(InstallStage::preparing);
    job.waiting = true;
    return job;
}

// The stage and the half-done fraction stay on the job and only its state changes. The status must
// go by the state first, so it says \"Cancelling\" with no stage or percentage.
Job cancelling(InstallStage stage)
{
    auto job = Job::installing(stage, 0.5, CancelToken());
    job.state = Job::State::cancelling;
    return job;
}

// The two escaped bytes are UTF-8 for a middle dot, with a space on either side. They need
// fromUTF8, because a juce::String made from a plain char pointer expects ASCII.
const String dot = String::fromUTF8(" \xc2\xb7 ");

TEST(ProductRowStatus, SaysWhereTheProductStands)
{
    // The numbers behind the less obvious sentences: 612 seconds are 10.2 minutes and read \"about
    // 10 min\"; 0.2 seconds read \"about 1 s\", never zero; 850.0e3 bytes a second read 850 KB/s,
    // while 2.0e6 keeps its decimal as 2.0 MB/s. An installed 1.3.0 over a release of 1.2.0 counts
    // as up to date. Offline, a newer release that was seen earlier isn't mentioned, and a product
    // that isn't installed gets the sentence about the server instead.
    const StatusCase cases[] = {
        {"ready to install", "1.2.0", "", {}, true, "Version 1.2.0 is ready to install.", false},
        {"update ready",
         "1.2.0",
         "1.1.0",
         {},
         true,
         "Version 1.1.0 installed. Version 1.2.0 is ready.",
         false},
        {"unreadable version, release known",
         "1.0.0",
         "0.0.0",
         {},
         true,
         "Version 0.0.0 installed. Version 1.0.0 is ready.",
         false},
        {"unreadable version, no release", "", "0.0.0", {}, true, "Installed.", false},
        {"up to date", "1.2.0", "1.2.0", {}, true, "Version 1.2.0 installed and up to date.", false},
        {"newer than the release",
         "1.2.0",
         "1.3.0",
         {},
         true,
         "Version 1.3.0 installed and up to date.",
         false},
        {"no release, online", "", "", {}, true, "Not available for this computer yet.", false},
        {"no release, offline", "", "", {}, false, "Lumaret's server can't be reached right now.", false},
        // Offline, the release is the last one seen: nothing is said about the newest.
        {"offline, installed", "1.2.0", "1.2.0", {}, false, "Version 1.2.0 installed.", false},
        {"offline, an older one installed", "1.3.0", "1.2.0", {}, false, "Version 1.2.0 installed.", false},
        {"offline, not installed",
         "1.2.0",
         "",
         {},
         false,
         "Lumaret's server can't be reached right now.",
         false},
        {"offline, unreadable version", "1.2.0", "0.0.0", {}, false, "Installed.", false},
        {"downloading, speed and time known", "1.2.0", "", measured(0.426, 2.1e6, 8.4), true,
         "Downloading 43%" + dot + "2.1 MB/s" + dot + "about 8 s left", false},
        {"downloading, slowly", "1.2.0", "", measured(0.05, 850.0e3, 612.0), true,
         "Downloading 5%" + dot + "850 KB/s" + dot + "about 10 min left", false},
        {"downloading fast", "1.2.0", "", measured(0.5, 48.0e6, 0.2), true,
         "Downloading 50%" + dot + "48 MB/s" + dot + "about 1 s left", false},
        {"downloading, speed known, time not", "1.2.0", "", measured(0.5, 2.0e6, -1.0), true,
         "Downloading 50%" + dot + "2.0 MB/s", false},
        {"downloading, stalled", "1.2.0", "", measured(0.5, 0.0, -1.0), true, "Downloading 50%", false},
        {"downloading a delta", "1.2.0", "1.1.0", delta(0.426, 38400000, 2140000000), true,
         "Updating" + dot + "38 MB of 2.1 GB" + dot + "43%" + dot + "2.1 MB/s" + dot + "about 8 s left",
         false},
        {"downloading a small delta", "1.2.0", "1.1.0", delta(0.5, 420000, 3800000), true,
         "Updating" + dot + "420 KB of 3.8 MB" + dot + "50%" + dot + "2.1 MB/s" + dot + "about 8 s left",
         false},
        // Nothing arriving for a few seconds: said at once, in place of a speed that no longer holds.
        {"downloading, waiting", "1.2.0", "", waiting(0.456), true,
         "Downloading 46%" + dot + "waiting for the server" + ellipsis, false},
        {"cancelling while downloading", "1.2.0", "", cancelling(InstallStage::downloading), true,
         "Cancelling" + ellipsis, false},
        {"cancelling while installing", "1.2.0", "", cancelling(InstallStage::installing), true,
         "Cancelling" + ellipsis, false},
        {"downloading with a size", "1.2.0", "", running(InstallStage::downloading, 0.426), true,
         "Downloading 43%", false},
        {"downloading without a size", "1.2.0", "", running(InstallStage::downloading, -1.0), true,
         "Downloading" + ellipsis, false},
        {"preparing", "1.2.0", "", running(InstallStage::preparing, -1.0), true, "Preparing" + ellipsis,
         false},
        // The download's request not answered for a few seconds.
        {"preparing, waiting", "1.2.0", "", waitingToStart(), true,
         "Preparing" + dot + "waiting for the server" + ellipsis, false},
        {"installing", "1.2.0", "1.1.0", running(InstallStage::installing, -1.0), true,
         "Installing" + ellipsis, false},
        {"uninstalling", "1.2.0", "1.2.0", Job::uninstalling(), true, "Uninstalling" + ellipsis, false},
        {"failed", "1.2.0", "1.1.0", failed("The download was damaged."), true, "The download was damaged.",
         true},
        {"a finished record without error", "1.2.0", "", Job{}, true, "Version 1.2.0 is ready to install.",
         false},
        {"rolling back", "1.2.0", "1.2.0", Job::of(Job::Kind::rollBack), true, "Rolling back" + ellipsis,
         false},
        {"rolling forward", "1.2.0", "1.1.0", Job::of(Job::Kind::rollForward), true,
         "Rolling forward" + ellipsis, false},
        {"checking", "1.2.0", "1.2.0", Job::of(Job::Kind::check), true, "Checking installation" + ellipsis,
         false},
        {"removing the kept version", "1.2.0", "1.2.0", Job::of(Job::Kind::removeKept), true,
         "Removing the kept version" + ellipsis, false},
        // A check's verdict is said under the status line, which keeps the version.
        {"checked, intact", "1.2.0", "1.2.0", Job::checked("All 3 components are intact.", false), true,
         "Version 1.2.0 installed and up to date.", false},
        {"checked, amiss", "1.2.0", "1.2.0",
         Job::checked("Aurora.component is missing. Aurora.vst3 was changed since it was installed.", true),
         true, "Version 1.2.0 installed and up to date.", false},
    };
    for (auto& c : cases)
    {
        const auto product = productInfo("p", c.latest, c.installed);
        // The job pointer points into the case's own optional, so it stays valid for the whole
        // loop; no job becomes null. A case can only be online or unreachable here, and the other
        // ways a server can fail have their own test below.
        const auto status =
            text::status(product, c.job ? &*c.job : nullptr, c.online ? Reach::online : Reach::unreachable);
        EXPECT_EQ(status.text, c.text) << c.name;
        EXPECT_EQ(status.isError, c.isError) << c.name;
    }
}

// The verdict is a separate, optional line: it has a value only once a check has finished. Its
// text is the check's own and its error flag follows the second argument of Job::checked, so an
// intact result is a verdict too, just not an error.
TEST(CheckVerdict, StandsForAFinishedCheckOnly)
{
    const auto done = Job::checked("Both components are intact.", false);
    const auto intact = text::verdict(&done);
    ASSERT_TRUE(intact.has_value());
    EXPECT_EQ(intact->text, "Both components are intact.");
    EXPECT_FALSE(intact->isError);
    const auto amiss = Job::checked("Aurora.vst3 is missing.", true);
    ASSERT_TRUE(text::verdict(&amiss).has_value());
    EXPECT_EQ(text::verdict(&amiss)->text, "Aurora.vst3 is missing.");
    EXPECT_TRUE(text::verdict(&amiss)->isError);
    // Three near misses: a check that is still running, a failure that didn't come from a check,
    // and an install under way. None may put a line under the status, and neither may a missing
    // job, which is asked for last.
    const Job others[] = {Job::of(Job::Kind::check), Job::failed("The download was damaged."),
                          Job::installing(InstallStage::downloading, 0.5)};
    for (const auto& job : others)
        EXPECT_FALSE(text::verdict(&job).has_value()) << text::jobText(job);
    EXPECT_FALSE(text::verdict(nullptr).has_value());
}

TEST(KeptVersionEntries, NameTheVersionAndWhatItTakes)
{
    // The flag says the kept version is the newer one. It changes the verb only; the version is
    // written the same either way.
    EXPECT_EQ(text::keptVersionEntry("1.0.0", false), "Roll back to 1.0.0");
    EXPECT_EQ(text::keptVersionEntry("2.0.0", true), "Roll forward to 2.0.0");
    // Kept versions count in units of 1024, unlike downloads: 12900000 / 1048576 is 12.3, shown as
    // 12 MB.
    EXPECT_EQ(text::removeKeptEntry("1.0.0", 12900000), "Remove version 1.0.0 (12 MB)" + ellipsis);
    EXPECT_EQ(text::whatsNewEntry("Aurora", "1.3.0"), "What's new in Aurora 1.3.0");
}

TEST(Questions, NameTheProductsAndWhatTheAnswerDoes)
{
    EXPECT_EQ(text::removeKeptQuestion("Aurora", "1.0.0"), "Remove version 1.0.0 of Aurora?");
    // 3 << 20 is 3145728 bytes, exactly 3.0 in units of 1024 × 1024; counted in thousands it would
    // read 3.1. The last argument picks \"go back\" or \"go forward\".
    EXPECT_EQ(text::removeKeptMessage("Aurora", "1.0.0", 3 << 20, false),
              "This frees 3.0 MB. Aurora can then no longer go back to version 1.0.0.");
    // Below one kilobyte the count is given in plain bytes, with no decimals.
    EXPECT_EQ(text::removeKeptMessage("Aurora", "2.0.0", 500, true),
              "This frees 500 bytes. Aurora can then no longer go forward to version 2.0.0.");

    // Names, whether the format is added, then the question and its message. One, two and three
    // names cover the singular \"product\", a plain \"and\", and commas with no comma before the
    // \"and\". Only the message for removing tells how to undo it.
    const std::tuple<StringArray, bool, const char*, const char*> cases[] = {
        {{"Aurora"},
         false,
         "Remove Audio Unit from 1 product?",
         "This removes the Audio Unit of Aurora. Choose Audio Unit again to add it back."},
        {{"Aurora", "Brume"},
         false,
         "Remove Audio Unit from 2 products?",
         "This removes the Audio Unit of Aurora and Brume. Choose Audio Unit again to add it back."},
        {{"Aurora", "Brume", "Halo"},
         true,
         "Add Audio Unit to 3 products?",
         "This installs the Audio Unit of Aurora, Brume and Halo."},
    };
    for (auto& [names, add, question, message] : cases)
    {
        EXPECT_EQ(text::formatQuestion("Audio Unit", names.size(), add), question);
        EXPECT_EQ(text::formatMessage("Audio Unit", names, add), message);
    }
    // With no names the list is empty text, with no stray \"and\" or comma.
    EXPECT_EQ(text::listed({}), "");
}

TEST(ProductRowDetails, NamesWhatTheReleaseContainsOnce)
{
    // Covers the joining and what drops out: a kind that occurs twice is named once, an unknown
    // one such as \"midi\" is skipped, and a release with nothing left to name gives empty text,
    // without even a full stop. Only the sentence's first word gets a capital, so \"Standalone
    // app\" turns into \"standalone app\" after an \"and\".
    const std::pair<StringArray, String> cases[] = {
        {{"vst3", "au", "clap"}, "VST3 plugin, Audio Unit and CLAP plugin."},
        {{"app"}, "Standalone app."},
        {{"vst3", "vst3", "au"}, "VST3 plugin and Audio Unit."},
        {{}, ""},
        {{"aax", "midi", "app"}, "AAX plugin and standalone app."},
        {{"midi"}, ""},
    };
    for (auto& [types, sentence] : cases)
    {
        // A fresh release for each case; nothing but the component's type is filled in, since the
        // sentence needs no more than that.
        Release release;
        for (auto& type : types)
        {
            Component c;
            c.type = type;
            release.components.add(c);
        }
        EXPECT_EQ(text::componentsSentence(release), sentence) << types.joinIntoString(",");
    }
}

TEST(ProductRowDetails, NamesOnlyTheChosenKindsAndSaysWhenNoneIsChosen)
{
    // The settings start with all the kinds used here chosen, which is why turning two off leaves
    // just the VST3 plugin in the sentence below.
    Settings settings{File()};
    settings.choose("au", false);
    settings.choose("app", false);
    auto product = productInfo("p", "1.2.0", "");
    for (auto* type : {"vst3", "au", "app"})
    {
        Component c;
        c.type = type;
        product.latest.components.add(c);
    }
    // The same release read with and without the settings: passing them filters the kinds, leaving
    // them out names everything the release contains.
    EXPECT_EQ(text::componentsSentence(product.latest, &settings), "VST3 plugin.");
    EXPECT_EQ(text::componentsSentence(product.latest), "VST3 plugin, Audio Unit and standalone app.");
    EXPECT_EQ(text::status(product, nullptr, Reach::online, &settings).text,
              "Version 1.2.0 is ready to install.");
    // One chosen kind is enough for the product to count as ready and to offer Install.
    EXPECT_EQ(ProductRow::offerFor(product, nullptr, Reach::online, &settings), ProductRow::Offer::install);

    // Now no chosen kind is left in the release. There would be nothing to install, so the status
    // says that in place of \"ready\" and the row offers no action.
    settings.choose("vst3", false);
    EXPECT_EQ(text::componentsSentence(product.latest, &settings), "");
    EXPECT_EQ(text::status(product, nullptr, Reach::online, &settings).text, noChosenFormatsMessage());
    EXPECT_EQ(ProductRow::offerFor(product, nullptr, Reach::online, &settings), ProductRow::Offer::none);
    // An older version is installed. The status still names it, but the notice replaces the
    // sentence about the newer release, and no Update is offered.
    product.installedVersion = "1.0.0";
    EXPECT_EQ(text::status(product, nullptr, Reach::online, &settings).text,
              "Version 1.0.0 installed. " + noChosenFormatsMessage());
    EXPECT_EQ(ProductRow::offerFor(product, nullptr, Reach::online, &settings), ProductRow::Offer::none);
    // At the release's own version there is nothing to fetch, so the missing choice no longer
    // matters and the notice goes away.
    product.installedVersion = "1.2.0";
    EXPECT_EQ(text::status(product, nullptr, Reach::online, &settings).text,
              "Version 1.2.0 installed and up to date.");
}

// An installed product's line names what is on this computer, and where that differs from the
// chosen kinds; one not installed names what an install would put here.
TEST(ProductRowDetails, AnInstalledProductNamesWhatIsHereAndWhereTheChoiceDiffers)
{
    struct Case
    {
        const char* name;
        StringArray here;     // kinds on disk (empty: not installed)
        StringArray unchosen; // kinds not chosen
        const char* line;
    };
    // The release holds VST3, Audio Unit and CLAP in every case. The line first names what is
    // here, then a kind that is here but not chosen, then one that is chosen but not here. A kind
    // that is both missing and unchosen isn't mentioned. The verb follows the number of kinds:
    // \"aren't\" for two, \"isn't\" for one.
    const Case cases[] = {
        {"as chosen", {"vst3", "au", "clap"}, {}, "VST3 plugin, Audio Unit and CLAP plugin."},
        {"a kind here, not chosen",
         {"vst3", "au", "clap"},
         {"au"},
         "VST3 plugin, Audio Unit and CLAP plugin. Audio Unit isn't chosen."},
        {"a chosen kind missing", {"vst3"}, {}, "VST3 plugin. Audio Unit and CLAP plugin aren't installed."},
        {"both",
         {"vst3", "au"},
         {"au"},
         "VST3 plugin and Audio Unit. Audio Unit isn't chosen. CLAP plugin isn't installed."},
        {"missing but unchosen", {"vst3"}, {"au", "clap"}, "VST3 plugin."},
        {"not installed", {}, {"au"}, "VST3 plugin and CLAP plugin."},
    };
    for (const auto& c : cases)
    {
        Settings settings{File()};
        for (const auto& kind : c.unchosen)
            settings.choose(kind, false);
        // With no kinds on disk the installed version is empty too, which makes the product one
        // that isn't installed and turns the line into what an install would bring.
        auto product = productInfo("p", "1.0.0", c.here.isEmpty() ? "" : "1.0.0", {}, true);
        for (auto* type : {"vst3", "au", "clap"})
        {
            Component component;
            component.type = type;
            // The destination is worked out from the component, so it gets a bundle name with the
            // ending that belongs to its type.
            component.source = String("P") + formats::find(type)->bundleEnding;
            product.latest.components.add(component);
            // No bundle is written to disk here. The path where the component would go is listed
            // among the product's paths, and that is all that sets a kind that is here apart from
            // one that is missing.
            if (c.here.contains(type))
                product.paths.add(platform::destinationFor(component).getFullPathName());
        }
        EXPECT_EQ(text::componentsLine(product, &settings), c.line) << c.name;
    }
}

// The guided setup says the same facts in its own sentence, with the product's name where the row
// has it above.
TEST(SetupStatus, SaysWhereTheProductStands)
{
    struct Case
    {
        const char* latest;
        const char* installed;
        bool online;
        String text;
    };
    // A product not installed and one that is current both read \"Version 1.2.0.\", because the
    // setup makes no remark on being up to date. Offline, an installed version is named by itself,
    // and only a product with nothing installed gets the sentence about the server.
    const Case cases[] = {
        {"1.2.0", "", true, "Version 1.2.0."},
        {"1.2.0", "1.1.0", true, "Version 1.1.0 is installed. Version 1.2.0 is ready."},
        {"1.2.0", "1.2.0", true, "Version 1.2.0."},
        {"", "", true, "Pulsar isn't available for this computer yet."},
        // Offline the release is only the last one seen: nothing is said about the newest.
        {"", "1.0.0", false, "Version 1.0.0 is installed."},
        {"1.2.0", "1.0.0", false, "Version 1.0.0 is installed."},
        {"1.2.0", "", false, "Lumaret's server can't be reached right now."},
        {"1.2.0", "0.0.0", false, "Installed."},
    };
    for (auto& c : cases)
    {
        auto product = productInfo("p", c.latest, c.installed);
        product.name = "Pulsar";
        EXPECT_EQ(text::setupStatus(&product, c.online ? Reach::online : Reach::unreachable), c.text)
            << c.latest << " " << c.installed;
    }
    // Without a product yet the setup says it is loading, so a null pointer is an accepted
    // argument.
    EXPECT_EQ(text::setupStatus(nullptr, Reach::online), "Loading" + ellipsis);
}

// An answer that couldn't be read is said as such, not as a server out of reach.
TEST(RowText, AnUnreadableAnswerIsNotAServerOutOfReach)
{
    // Two products with the same release: one with nothing installed, whose status has to explain
    // why it can't be had, and one with an older version here, which always has something to say
    // about itself.
    const auto ready = productInfo("p", "1.2.0", ""), installed = productInfo("p", "1.2.0", "1.1.0");
    const String unreadable = "The server's answer couldn't be read. Try again later.";
    EXPECT_EQ(text::status(ready, nullptr, Reach::unreadable).text, unreadable);
    EXPECT_EQ(text::setupStatus(&ready, Reach::unreadable), unreadable);
    EXPECT_EQ(text::status(ready, nullptr, Reach::unreachable).text,
              "Lumaret's server can't be reached right now.");
    EXPECT_EQ(text::status(ready, nullptr, Reach::unanswered).text,
              "Lumaret's server didn't answer in time. Try again shortly.");
    // The installed version is known without the server, so the line states it and leaves out both
    // the failed answer and the newer 1.2.0.
    EXPECT_EQ(text::status(installed, nullptr, Reach::unreadable).text, "Version 1.1.0 installed.");
    // Nothing is offered that would need the server.
    EXPECT_EQ(ProductRow::offerFor(ready, nullptr, Reach::unreadable), ProductRow::Offer::none);
    EXPECT_EQ(ProductRow::offerFor(installed, nullptr, Reach::unreadable), ProductRow::Offer::none);
}

TEST(ComponentLabel, NamesEachTypeAndCallsTheRestAnApp)
{
    // Two type names, \"app\" and \"standalone\", lead to the same label. Labels here start with a
    // capital, unlike the same words in the middle of a components sentence.
    const std::pair<const char*, const char*> cases[] = {
        {"vst3", "VST3 plugin"}, {"au", "Audio Unit"},      {"clap", "CLAP plugin"},
        {"aax", "AAX plugin"},   {"app", "Standalone app"}, {"standalone", "Standalone app"},
    };
    for (auto& [type, label] : cases)
        EXPECT_EQ(text::componentLabel(type), label) << type;
}

TEST(JobEnded, SaysHowTheJobEnded)
{
    struct Case
    {
        Job::Kind kind;
        bool update;
        Result result;
        bool cancelled;
        const char* text;
    };
    // The update flag only matters when an install succeeds, where it picks \"updated\" over
    // \"installed\". A cancelled job is told as cancelled even though its result is a failure, and
    // the failure's own words (\"Stopped.\") are dropped. Any other failure is the product's name
    // followed by the result's message, whatever the job was.
    const Case cases[] = {
        {Job::Kind::install, false, Result::ok(), false, "Aurora installed."},
        {Job::Kind::install, true, Result::ok(), false, "Aurora updated."},
        {Job::Kind::uninstall, false, Result::ok(), false, "Aurora uninstalled."},
        {Job::Kind::install, true, Result::fail("Stopped."), true, "Installing Aurora was cancelled."},
        {Job::Kind::install, false, Result::fail("The disk is full."), false, "Aurora: The disk is full."},
        {Job::Kind::uninstall, false, Result::fail("It is in use."), false, "Aurora: It is in use."},
        {Job::Kind::rollBack, false, Result::ok(), false, "Aurora rolled back."},
        {Job::Kind::rollForward, false, Result::ok(), false, "Aurora rolled forward."},
        {Job::Kind::removeKept, false, Result::ok(), false, "Aurora: kept version removed."},
        {Job::Kind::rollBack, false, Result::fail("A kept copy was changed."), false,
         "Aurora: A kept copy was changed."},
    };
    for (auto& c : cases)
        EXPECT_EQ(text::jobEnded("Aurora", c.kind, c.update, Outcome::of(c.result, c.cancelled)), c.text)
            << c.text;
}
} // namespace
} // namespace lumaret::test

namespace lumaret::test
{
namespace
{
// A row stands alone: it shows what it is given and reports presses to whoever owns it.
TEST(ProductRowAlone, OffersWhatItIsShownAndReportsPresses)
{
    // Declared before the row, so that it is destroyed after the row that draws with it.
    LumaretLook look;
    ProductRow row("p", look);
    row.setSize(616, 118);
    int installs = 0, cancels = 0;
    // The two counters tell which callback a press reached, and how often.
    row.onInstall = [&] { ++installs; };
    row.onCancel = [&] { ++cancels; };

    row.show(productInfo("p", "1.2.0", ""), nullptr, Reach::online);
    EXPECT_EQ(row.offer(), ProductRow::Offer::install);
    EXPECT_EQ(row.action.getButtonText(), "Install");
    // triggerClick() only posts the click, so the count changes once the message loop has run;
    // checking it straight away would find it still at zero.
    row.action.triggerClick();
    ASSERT_TRUE(runUntil([&] { return installs == 1; }));

    // Cancel takes Install's place from the first stage on, and a press on it stops the install at
    // once (a double click's second click is ignored: DoubleClickGuard).
    const auto preparing = Job::installing(InstallStage::preparing);
    row.show(productInfo("p", "1.2.0", ""), &preparing, Reach::online);
    EXPECT_EQ(row.offer(), ProductRow::Offer::cancel);
    EXPECT_EQ(row.action.getButtonText(), "Cancel");
    // The press changes its look along with its words: Cancel is an outline, Install and Update
    // are primary.
    EXPECT_EQ(buttonKind(row.action), ButtonKind::outline);
    row.action.triggerClick();
    ASSERT_TRUE(runUntil([&] { return cancels == 1; }));
    // The press on Cancel must not also have counted as one on Install, though both go through the
    // same button.
    EXPECT_EQ(installs, 1);

    // Install comes back once the install stopped.
    row.show(productInfo("p", "1.2.0", ""), nullptr, Reach::online);
    EXPECT_EQ(row.offer(), ProductRow::Offer::install);
    // A second real press, to show that the button reports installs again after it served as
    // Cancel, and not just that its words are back.
    row.action.triggerClick();
    ASSERT_TRUE(runUntil([&] { return installs == 2; }));
    row.show(productInfo("p", "1.2.0", ""), &preparing, Reach::online);

    // Every stage of an install can be stopped; the "•••" waits for its end.
    for (auto stage : {InstallStage::downloading, InstallStage::checking, InstallStage::installing})
    {
        const auto running = Job::installing(stage, 0.3);
        row.show(productInfo("p", "1.2.0", ""), &running, Reach::online);
        EXPECT_EQ(row.offer(), ProductRow::Offer::cancel) << installStageName(stage);
        EXPECT_TRUE(row.action.isVisible());
        EXPECT_FALSE(row.more.isEnabled());
    }
    // An uninstall can't be stopped from the row: nothing is offered and the button is hidden, not
    // just disabled.
    const auto uninstalling = Job::uninstalling();
    row.show(productInfo("p", "1.2.0", "1.2.0"), &uninstalling, Reach::online);
    EXPECT_EQ(row.offer(), ProductRow::Offer::none);
    EXPECT_FALSE(row.action.isVisible());

    // After a running job the button must come back fully, in words and in kind, so the outline
    // doesn't stay on Update.
    row.show(productInfo("p", "1.2.0", "1.1.0"), nullptr, Reach::online);
    EXPECT_EQ(row.action.getButtonText(), "Update");
    EXPECT_EQ(buttonKind(row.action), ButtonKind::primary);
}

TEST(ProductRowAlone, ActionButtonFollowsVersionsAndJob)
{
    // An empty text means that the button must be hidden; the kind is checked even then.
    // moreEnabled is about the row's other button, which opens only while no job is running.
    struct Case
    {
        const char* name;
        ProductInfo product;
        std::optional<Job> job;
        String text;
        String kind;
        bool moreEnabled;
    };
    // The kind follows the job, not the words: an uninstall shows no button yet sets \"outline\",
    // while an idle row without an offer stays \"primary\". A failed job counts as over, so the
    // failed update offers Update again and the other button is enabled.
    const Case cases[] = {
        {"not installed", productInfo("p", "1.0.0", ""), {}, "Install", "primary", true},
        {"newer release", productInfo("p", "1.2.0", "1.1.0"), {}, "Update", "primary", true},
        {"up to date", productInfo("p", "1.2.0", "1.2.0"), {}, "", "primary", true},
        {"no release", productInfo("p", "", ""), {}, "", "primary", true},
        {"downloading", productInfo("p", "1.0.0", ""), Job::installing(InstallStage::downloading, 0.4),
         "Cancel", "outline", false},
        {"checking", productInfo("p", "1.0.0", ""), Job::installing(InstallStage::checking), "Cancel",
         "outline", false},
        {"uninstalling", productInfo("p", "1.0.0", "1.0.0"), Job::uninstalling(), "", "outline", false},
        {"failed update", productInfo("p", "1.2.0", "1.1.0"), Job::failed("Broken."), "Update", "primary",
         true},
    };
    LumaretLook look;
    for (auto& c : cases)
    {
        // A new row for each case, so that nothing shown by the case before can make this one
        // pass.
        ProductRow row("p", look);
        row.setSize(616, 118);
        row.show(c.product, c.job ? &*c.job : nullptr, Reach::online);
        EXPECT_EQ(row.action.getButtonText(), c.text) << c.name;
        // Reads the word stored on the button itself, where the test above asks buttonKind().
        EXPECT_EQ(row.action.getProperties()["kind"].toString(), c.kind) << c.name;
        EXPECT_EQ(row.action.isVisible(), c.text.isNotEmpty()) << c.name;
        EXPECT_EQ(row.more.isEnabled(), c.moreEnabled) << c.name;
    }
}
} // namespace
} // namespace lumaret::test

namespace lumaret::test
{
namespace
{
// The longest status a download can show fits beside its Cancel at the narrowest window.
TEST(ProductRowAlone, ADownloadsSpeedAndTimeFitTheNarrowestRow)
{
    LumaretLook look;
    ProductRow row("p", look);
    // The row at a window 560 wide, less 32 on either side: 496.
    row.setSize(560 - 2 * 32, 118);
    // Picked to make long sentences: a decimal or three digits in the speed, a time just under a
    // minute, just under an hour and a full day, and the sentence about waiting, which has no
    // numbers after the percentage but more words.
    const Job widest[] = {measured(0.999, 9.9e6, 3599.0), measured(0.999, 999.0e3, 3599.0),
                          measured(0.999, 99.0e6, 59.0), measured(0.999, 999.0e3, 24.0 * 3600.0),
                          waiting(0.999)};
    for (auto& job : widest)
    {
        row.show(productInfo("p", "1.2.0", ""), &job, Reach::online);
        const auto words = text::status(productInfo("p", "1.2.0", ""), &job, Reach::online).text;
        // Compares the width of the words in the row's 15 point font with the room up to 16 before
        // the button. It measures the sentence itself, so the result doesn't depend on whether
        // drawing would shorten or squeeze it.
        EXPECT_LE(look.body(15.0f).getStringWidthFloat(words), (float)(row.action.getX() - 16)) << words;
    }
}

TEST(ListSentences, SayWhatTheListShows)
{
    // The escaped bytes are UTF-8 for curly quotes, placed around the search words as typed.
    EXPECT_EQ(text::noMatch("zz"), String::fromUTF8("No product matches \xe2\x80\x9czz\xe2\x80\x9d."));
    // The flag says whether a library seen earlier can be shown; without one the note speaks of
    // what is installed. The reach only changes the first sentence, and when it is left out that
    // sentence is \"Offline.\"
    EXPECT_EQ(text::offlineNote(true), "Offline. Showing your library as last seen.");
    EXPECT_EQ(text::offlineNote(false), "Offline. Showing what's installed on this computer.");
    EXPECT_EQ(text::offlineNote(true, Reach::unreadable),
              "The server's answer couldn't be read. Showing your library as last seen.");
    EXPECT_EQ(text::offlineNote(false, Reach::unreadable),
              "The server's answer couldn't be read. Showing what's installed on this computer.");
    // A server that took the request and stayed silent was reached: the customer's network is fine.
    EXPECT_EQ(text::offlineNote(true, Reach::unanswered),
              "Lumaret's server didn't answer in time. Showing your library as last seen.");
    EXPECT_EQ(text::offlineNote(false, Reach::unanswered),
              "Lumaret's server didn't answer in time. Showing what's installed on this computer.");
}

TEST(DamagedFileNote, NamesWhatCouldntBeReadAndWhereItIs)
{
    using Kind = Session::DamagedFile::Kind;
    // Used for its name only; no file is made or read below it.
    const File data("/data");
    // The kind picks what couldn't be read. The sentence gives the copy's file name without its
    // folders, so previous/aurora/kept.json.damaged shows as kept.json.damaged. The product's name
    // is passed every time, but only the kept record's sentence uses it.
    const std::tuple<Kind, File, const char*> cases[] = {
        {Kind::receipts, data.getChildFile("state.json.damaged"),
         "Lumaret couldn't read its list of installed products. It kept the file as state.json.damaged."},
        {Kind::settings, data.getChildFile("settings.json.damaged"),
         "Lumaret couldn't read its settings. It kept the file as settings.json.damaged."},
        {Kind::library, data.getChildFile("library.json.damaged"),
         "Lumaret couldn't read the library it last received. It kept the file as library.json.damaged."},
        {Kind::keptRecord, data.getChildFile("previous/aurora/kept.json.damaged"),
         "Lumaret couldn't read the record of the version Aurora keeps. It kept the file as "
         "kept.json.damaged."},
    };
    for (const auto& [kind, copy, expected] : cases)
        EXPECT_EQ(text::damagedFileNote({kind, "aurora", copy}, "Aurora"), expected);
    // The first flag stands for use on its own, the second for use in a DAW. With neither there is
    // no heading at all.
    EXPECT_EQ(text::readyHeading(true, true), "Two ways to use it.");
    EXPECT_EQ(text::readyHeading(true, false), "Use it on its own.");
    EXPECT_EQ(text::readyHeading(false, true), "Use it in your DAW.");
    EXPECT_EQ(text::readyHeading(false, false), "");
}
} // namespace
} // namespace lumaret::test
