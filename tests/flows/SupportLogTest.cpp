// What the support log says after each action of the flows: one row per action, with the lines it
// must hold and what it must never hold (a download address, a request's body, "status 0").
#include "flows/FormatFlows.h"
#include "flows/Flows.h"
#include "flows/KeptVersions.h"

#include "core/Log.h"
#include "installer/KeptVersion.h"
#include "support/CuttingProxy.h"
#include "support/StagingFixture.h"

namespace lumaret::test
{
namespace
{
// Runs a table of cases against the flows and compares what each one adds to the support log. A
// case's function gets the fixture, prepares, calls mark() just before the action under test and
// returns the lines it expects. The single test body then reads the log from that mark and looks
// for each expected line and for text that must not appear. Declared ahead because Case takes a
// reference to the fixture that is itself parameterised by Case.
class SupportLog;

struct Case
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    /** Prepares, then does the action whose lines are checked; answers the lines expected. */
    std::function<StringArray(SupportLog&)> act;
};

// The members are public because the case functions are plain lambdas outside the class.
class SupportLog : public StagingFixture, public ::testing::WithParamInterface<Case>
{
public:
    SupportLog() : proxy(server->port())
    {
        // The slash is added for rewrite() and taken off again, so the session gets a base address
        // without one.
        session = std::make_unique<Session>(proxy.rewrite(server->baseUrl() + "/").dropLastCharacters(1),
                                            stateFile);
    }

    /** Product nova at version: one plug-in with 200 KB that doesn't compress, so that a cut
        download leaves a part worth continuing. */
    void publishNova(const String& version = "1.0.0")
    {
        const auto made = bundle("Nova.vst3", version);
        // The seed comes from the version, so publishing the same version again gives the same
        // noise.
        const auto noise = randomBytes(200 * 1000, (unsigned)version.hashCode());
        ASSERT_TRUE(
            made.getChildFile("Contents/Resources/noise.bin").replaceWithData(noise.data(), noise.size()));
        // The noise goes in after bundle() has made the plug-in, so the bundle must be sealed
        // again over its final contents.
        ASSERT_TRUE(sealBundle(made, key));
        publish({component("vst3", "Nova.vst3")}, "nova", version);
    }

    // A failed ASSERT returns only from this helper, not from the case that called it; the test
    // body catches that with HasFatalFailure().
    void install(const String& version = "1.0.0")
    {
        publishNova(version);
        const auto result = flows::install(*session, "nova", {});
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    }

    /** The log from here on: what the action writes. */
    void mark() { from = log::currentFile().getSize(); }

    String logged() const
    {
        const auto text = readText(log::currentFile());
        return text.substring((int)juce::jmin<int64>(from, text.length()));
    }

    File vst3() const { return destination("vst3", "Nova.vst3"); }
    File partialFile() const { return dataDir.getChildFile("partial/nova.part"); }
    /** The kept copy of nova's plug-in. */
    static File keptBundle()
    {
        // With nothing kept this gives an empty File, so a case's isDirectory() check fails
        // instead of an empty optional being read.
        const auto kept = kept::find("nova");
        return kept && !kept->items.empty() ? kept->fileOf(kept->items.front()) : File();
    }
    int64 packageSize() const { return catalogue.getChildFile("packages/nova.zip").getSize(); }

    // Order matters: the constructor uses stateFile and proxy to make the session, and the session
    // is destroyed before the proxy it talks through.
    File stateFile = dataDir.getChildFile("state.json");
    CuttingProxy proxy;
    std::unique_ptr<Session> session;
    int64 from = 0;
};

TEST_P(SupportLog, SaysWhatHappened)
{
    const auto expected = GetParam().act(*this);
    // Stops here when a helper's ASSERT failed during the case, since its log lines would then
    // mean nothing.
    ASSERT_FALSE(HasFatalFailure());
    const auto text = logged();
    for (const auto& line : expected)
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text;
    for (const auto* never : {"/files/", "status 0", "{\"platform\"", "\"arch\":"})
        EXPECT_FALSE(text.contains(never)) << never << "\n" << text;
}

const Case cases[] = {
    {"AResumedDownloadCountsWhatCameOverTheNetwork",
     [](SupportLog& t) -> StringArray
     {
         t.publishNova();
         // The package holds 200,000 bytes of noise, so a cut after 120,000 falls inside the
         // download.
         t.proxy.cutAfter(120 * 1000);
         EXPECT_FALSE(flows::install(*t.session, "nova", {}).wasOk());
         // Read before the second install uses the part up. Of a 210,000-byte package with 110,000
         // kept, the log must report 100,000 as downloaded, not the whole size.
         const auto kept = t.partialFile().getSize();
         EXPECT_GT(kept, 50 * 1000);
         t.proxy.cutAfter(-1);
         t.mark();
         EXPECT_TRUE(flows::install(*t.session, "nova", {}).wasOk());
         return {"Install nova: continuing a kept download, " + log::bytes(kept) + " already here",
                 "Install nova 1.0.0: downloaded " + log::bytes(t.packageSize() - kept) + " in ",
                 "continuing " + log::bytes(kept) + " kept from an earlier try: ", " in all",
                 "Install nova 1.0.0: done in "};
     }},
    {"AnUpdateRolledBackAndForwardIsLoggedAsSuch",
     [](SupportLog& t) -> StringArray
     {
         t.install("1.0.0");
         t.install("2.0.0");
         t.mark();
         EXPECT_TRUE(flows::rollBack(*t.session, "nova").wasOk());
         // The first call leaves 1.0.0 installed and 2.0.0 kept, so the second one swaps them back
         // and is logged as a roll forward.
         EXPECT_TRUE(flows::rollBack(*t.session, "nova").wasOk());
         return {"Roll back nova from 2.0.0 to 1.0.0", ": applied",
                 "Roll back nova from 2.0.0 to 1.0.0: done, 2.0.0 kept",
                 "Roll forward nova from 1.0.0 to 2.0.0: done, 1.0.0 kept"};
     }},
    {"ARollBackOfAChangedKeptCopyIsRefused",
     [](SupportLog& t) -> StringArray
     {
         t.install("1.0.0");
         t.install("2.0.0");
         EXPECT_TRUE(SupportLog::keptBundle().isDirectory());
         // Changing a file after the bundle was sealed makes the kept copy fail its check.
         writeText(SupportLog::keptBundle().getChildFile("Contents/Resources/README.txt"), "changed");
         t.mark();
         EXPECT_FALSE(flows::rollBack(*t.session, "nova").wasOk());
         return {
             "warn  Roll back nova from 2.0.0 to 1.0.0 refused: The kept Nova.vst3 is damaged, so nothing "
             "was rolled back."};
     }},
    {"AKeptVersionWhoseRecordCantBeReadIsRefusedThenRemoved",
     [](SupportLog& t) -> StringArray
     {
         t.install("1.0.0");
         t.install("2.0.0");
         // An object that is never closed, so the record exists but can't be parsed.
         writeText(kept::folderFor("nova").getChildFile(kept::recordName), "{\"version\": ");
         t.mark();
         EXPECT_FALSE(flows::rollBack(*t.session, "nova").wasOk());
         // Removal must still work without a readable record, and its line then names no version.
         EXPECT_TRUE(flows::removeKeptVersion(*t.session, "nova").wasOk());
         return {"kept.json can't be read (", "): kept as kept.json.damaged",
                 "warn  Roll back nova refused: the kept version's record can't be read",
                 "info  Remove the kept version of nova (its record can't be read): done"};
     }},
    {"ARepairThatCanOnlyBringTheKeptVersionLetsItGo",
     [](SupportLog& t) -> StringArray
     {
         t.install("1.0.0");
         t.install("2.0.0");
         EXPECT_TRUE(flows::rollBack(*t.session, "nova").wasOk());
         // At this point 1.0.0 is installed, 2.0.0 is kept and the server still offers 2.0.0. The
         // damaged 1.0.0 isn't worth keeping and the kept 2.0.0 becomes the installed one, so
         // nothing is left to keep.
         writeText(t.vst3().getChildFile("Contents/Resources/README.txt"), "changed");
         t.mark();
         EXPECT_TRUE(flows::install(*t.session, "nova", {}).wasOk());
         EXPECT_FALSE(kept::find("nova").has_value());
         return {"Install nova: the installed 1.0.0 failed its installation check, so it is not kept",
                 "info  Install nova 2.0.0: the kept version is the one being installed, so it is no "
                 "longer kept"};
     }},
    {"RefusalsWithoutAReceipt",
     [](SupportLog& t) -> StringArray
     {
         // The fixture starts with no receipts, so all three actions are refused without any
         // preparation.
         t.mark();
         EXPECT_FALSE(flows::rollBack(*t.session, "nova").wasOk());
         EXPECT_FALSE(flows::uninstall(*t.session, "nova").wasOk());
         EXPECT_FALSE(flows::checkInstallation(*t.session, "nova").recorded);
         return {"warn  Roll back nova refused: no receipt", "warn  Uninstall nova refused: no receipt",
                 "warn  Check nova refused: no receipt"};
     }},
    {"AnInstallOfOnlyUnchosenKindsIsRefused",
     [](SupportLog& t) -> StringArray
     {
         t.publishNova();
         // Nova offers only a vst3 component, so turning that kind off leaves the install nothing
         // to do.
         EXPECT_TRUE(flows::chooseKind(*t.session, "vst3", false).wasOk());
         t.mark();
         EXPECT_FALSE(flows::install(*t.session, "nova", {}).wasOk());
         return {"warn  Install nova 1.0.0 refused: it offers only VST3, and none of these kinds is chosen"};
     }},
    {"EveryCheckWithItsVerdict",
     [](SupportLog& t) -> StringArray
     {
         t.install();
         t.mark();
         EXPECT_TRUE(flows::checkInstallation(*t.session, "nova").intact());
         // Only the files go; the receipt stays, so the second check still knows what should be
         // there.
         EXPECT_TRUE(t.vst3().deleteRecursively());
         EXPECT_FALSE(flows::checkInstallation(*t.session, "nova").intact());
         return {"info  Check nova 1.0.0: Nova.vst3 is intact.",
                 "warn  Check nova 1.0.0: not intact: Nova.vst3 is missing."};
     }},
    {"AnOfflineRefreshCountsWhereItsProductsComeFrom",
     [](SupportLog& t) -> StringArray
     {
         t.install();
         (void)flows::refresh(*t.session); // the library is remembered
         Session offline("http://127.0.0.1:9", t.stateFile);
         // Nova is in the remembered library and ghost has only this receipt, which gives the
         // expected count of 2 products: 1 and 1.
         offline.store.installed["ghost"] = Store::Receipt{"1.0.0", {t.vst3().getFullPathName()}, {}};
         t.mark();
         EXPECT_FALSE(flows::refresh(offline).online);
         EXPECT_FALSE(flows::install(offline, "nova", {}).wasOk());
         return {"(no answer): ",
                 "Showing 2 products: 1 from the library last listed, 1 known only by their receipts",
                 "(no answer from the server)"};
     }},
};

INSTANTIATE_TEST_SUITE_P(Actions, SupportLog, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace lumaret::test
