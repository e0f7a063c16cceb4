// Going back to the version an update replaced, and checking (and repairing) what is installed,
// through the flows the "•••" menu calls.

#include "flows/Flows.h"
#include "flows/KeptVersions.h"

#include "core/Platform.h"
#include "installer/KeptVersion.h"
#include "support/PrivateMounts.h"
#include "support/StagingFixture.h"

namespace lumaret::test
{
namespace
{
// Gives each test a session on the catalogue server and a two-component product to install in
// successive versions. Installing over an earlier version is what creates a kept version, so most
// tests begin with two installs.
class KeptVersionFlows : public StagingFixture
{
protected:
    KeptVersionFlows() { session = std::make_unique<Session>(server->baseUrl(), stateFile); }

    /** Product "nova", a plug-in and an app, published at version and installed through the flow. */
    void installNova(const String& version)
    {
        bundle("Nova.vst3", version);
        bundle("Nova.app", version);
        publish({component("vst3", "Nova.vst3"), component("app", "Nova.app")}, "nova", version);
        // Goes through the real flow, so the receipt, the bundles and the kept version come about
        // as they would for a user. A failed assertion leaves only this helper, not the test.
        const auto installed = flows::install(*session, "nova", {});
        ASSERT_TRUE(installed.wasOk()) << installed.getErrorMessage();
    }

public:
    // Public because the damage functions of the parameterised cases are lambdas outside the class
    // and reach the bundles through these.
    File vst3() const { return destination("vst3", "Nova.vst3"); }
    File app() const { return destination("app", "Nova.app"); }
    File sealKey() const { return key; }

protected:
    Store::Receipt savedReceipt() const
    {
        Store store(stateFile);
        store.load();
        // Without a receipt this gives an empty one, so a comparison of versions fails with a
        // readable message.
        return store.installed["nova"];
    }

    File stateFile = dataDir.getChildFile("state.json");
    std::unique_ptr<Session> session;
};

TEST_F(KeptVersionFlows, UpdateKeepsThePreviousVersionAndRollingBackWorksOfflineBothWays)
{
    installNova("1.0.0");
    EXPECT_FALSE(flows::keptVersion(*session, "nova").has_value()) << "a first install keeps nothing";
    installNova("2.0.0");

    const auto kept = flows::keptVersion(*session, "nova");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->version, "1.0.0");
    EXPECT_FALSE(kept->newer);
    // The size covers both kept bundles, not just one of them.
    EXPECT_GT(kept->bytesOnDisk, 2 * 4096);

    // No server at all: the kept bundles are all it takes.
    Session offline("http://127.0.0.1:9", stateFile);
    const auto back = flows::rollBack(offline, "nova");
    // The new session was handed nothing by the first one, so the receipt it rolls back comes from
    // the state file.
    ASSERT_TRUE(back.wasOk()) << back.getErrorMessage();
    EXPECT_EQ(platform::versionOnDisk(vst3()), "1.0.0");
    EXPECT_EQ(platform::versionOnDisk(app()), "1.0.0");
    const Store::Receipt older{"1.0.0", {vst3().getFullPathName(), app().getFullPathName()}, {}};
    EXPECT_EQ(savedReceipt().version, older.version);
    EXPECT_EQ(savedReceipt().paths, older.paths);

    // Rolling back swaps the two versions: 1.0.0 is now installed and 2.0.0 is kept. That makes
    // the kept version the newer one and turns the same action into a roll forward.
    const auto forward = flows::keptVersion(offline, "nova");
    ASSERT_TRUE(forward.has_value());
    EXPECT_EQ(forward->version, "2.0.0");
    EXPECT_TRUE(forward->newer) << "the menu offers to roll forward";

    ASSERT_TRUE(flows::rollBack(offline, "nova").wasOk());
    EXPECT_EQ(platform::versionOnDisk(vst3()), "2.0.0");
    EXPECT_EQ(savedReceipt().version, "2.0.0");
    // After the second swap everything is as it was before the first: 2.0.0 installed, 1.0.0 kept.
    EXPECT_EQ(flows::keptVersion(offline, "nova")->version, "1.0.0");
    EXPECT_TRUE(flows::checkInstallation(offline, "nova").intact());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(KeptVersionFlows, RepairAfterABundleIsDeletedByHandPutsItBackAndKeepsTheKeptVersion)
{
    installNova("1.0.0");
    installNova("2.0.0");
    // Only the plug-in goes. The app stays, so the check must name one component and not the whole
    // product.
    ASSERT_TRUE(vst3().deleteRecursively());

    const auto broken = flows::checkInstallation(*session, "nova");
    EXPECT_FALSE(broken.intact());
    EXPECT_EQ(broken.sentences(), StringArray{"Nova.vst3 is missing."});

    // "Repair" is the install of the current release again.
    const auto repaired = flows::install(*session, "nova", {});
    ASSERT_TRUE(repaired.wasOk()) << repaired.getErrorMessage();
    const auto check = flows::checkInstallation(*session, "nova");
    EXPECT_TRUE(check.intact());
    EXPECT_EQ(check.sentences(), StringArray{"Both components are intact."});

    const auto kept = flows::keptVersion(*session, "nova");
    ASSERT_TRUE(kept.has_value());
    // Installed and published are both 2.0.0 here. If the repair kept a copy as an update does,
    // 2.0.0 would take the place of 1.0.0 and there would be no way back.
    EXPECT_EQ(kept->version, "1.0.0") << "a repair keeps no copy of the version it repairs";
    ASSERT_TRUE(flows::rollBack(*session, "nova").wasOk());
    EXPECT_EQ(platform::versionOnDisk(vst3()), "1.0.0");
}

TEST_F(KeptVersionFlows, ACopyThatFailsTheCheckIsNeverKept)
{
    // Overwrites a file covered by the bundle's signature. It acts on whatever version is
    // installed when it is called, first 1.0.0 and later 3.0.0.
    const auto damage = [this]
    { writeText(vst3().getChildFile("Contents/Resources/Presets/Init.preset"), "gain=11\n"); };

    // Rolled back to 1.0.0 (2.0.0 kept), then 1.0.0 damaged: the repair can only bring 2.0.0.
    // The damaged 1.0.0 is not kept, and the kept 2.0.0, now the installed version, is no way
    // back any more.
    installNova("1.0.0");
    installNova("2.0.0");
    ASSERT_TRUE(flows::rollBack(*session, "nova").wasOk());
    // The starting point matters: the kept version has to equal the release on the server, so that
    // the repair installs the very version that is kept.
    ASSERT_EQ(flows::keptVersion(*session, "nova")->version, "2.0.0");
    damage();
    ASSERT_FALSE(flows::checkInstallation(*session, "nova").intact());

    const auto repaired = flows::install(*session, "nova", {});
    ASSERT_TRUE(repaired.wasOk()) << repaired.getErrorMessage();
    EXPECT_EQ(savedReceipt().version, "2.0.0");
    EXPECT_TRUE(flows::checkInstallation(*session, "nova").intact());
    EXPECT_FALSE(flows::keptVersion(*session, "nova").has_value());
    // The folder goes as well, so no bundles are left taking up space without being offered.
    EXPECT_FALSE(dataDir.getChildFile("previous/nova").exists());

    // Updated to 3.0.0 (2.0.0 kept), damaged, then updated to 4.0.0: nothing of the damaged copy
    // is kept, and the kept 2.0.0 stays as it was.
    installNova("3.0.0");
    // Held for its time stamp, which is compared after the next update.
    const auto keptBefore = flows::keptVersion(*session, "nova");
    ASSERT_TRUE(keptBefore.has_value());
    ASSERT_EQ(keptBefore->version, "2.0.0");
    damage();
    installNova("4.0.0");
    // Read below the flows because verify needs the record itself.
    const auto record = kept::find("nova");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->version, "2.0.0");
    // An equal version alone could also come from keeping 2.0.0 a second time. The unchanged time
    // shows that it was left untouched.
    EXPECT_EQ(record->keptAt, keptBefore->keptAt) << "the kept version stays as it was";
    ASSERT_TRUE(kept::verify(*record).wasOk());
    EXPECT_TRUE(noWorkLeft());
}

// The bundles under a record that can't be read are the user's: shown as a kept version that
// can't be put back, and removed only when asked.
TEST_F(KeptVersionFlows, AKeptVersionWhoseRecordCantBeReadCanOnlyBeRemoved)
{
    installNova("1.0.0");
    installNova("2.0.0");
    const auto folder = dataDir.getChildFile("previous/nova");
    const auto record = folder.getChildFile(kept::recordName);
    // Lists directories only, so the record file beside the bundles isn't counted.
    const auto bundles = folder.findChildFiles(File::findDirectories, false);
    ASSERT_EQ(bundles.size(), 2);
    // Written back after each case, so that every case starts from a readable record.
    const auto original = readText(record);

    struct Case
    {
        const char* name;
        std::function<void()> spoil;
    };
    // The first case leaves a record that ends too early, the second leaves none. Both must look
    // the same to the user.
    const Case cases[] = {{"cut short", [&] { writeText(record, original.dropLastCharacters(9)); }},
                          {"missing", [&] { ASSERT_TRUE(record.deleteFile()); }}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.spoil();
        const auto kept = flows::keptVersion(*session, "nova");
        ASSERT_TRUE(kept.has_value()) << "an unreadable kept version is still shown";
        EXPECT_TRUE(kept->unreadable);
        // The version is known only from the record, so it is empty here, while the size can still
        // be measured from the bundles.
        EXPECT_EQ(kept->version, "");
        EXPECT_GT(kept->bytesOnDisk, 2 * 4096);
        EXPECT_EQ(flows::rollBack(*session, "nova").getErrorMessage(),
                  "The record of the kept version can't be read, so nothing was rolled back.");
        // The refusal has to come before anything moves: the installed version and both kept
        // bundles stay.
        EXPECT_EQ(savedReceipt().version, "2.0.0");
        for (const auto& bundle : bundles)
            EXPECT_TRUE(bundle.isDirectory()) << bundle.getFileName();
        writeText(record, original);
    }

    // A record that is opened and never closed. Removal must work without reading it, or the
    // folder could never be cleared from the menu.
    writeText(record, "{");
    ASSERT_TRUE(flows::removeKeptVersion(*session, "nova").wasOk());
    EXPECT_FALSE(folder.exists());
    EXPECT_FALSE(flows::keptVersion(*session, "nova").has_value());
    EXPECT_TRUE(noWorkLeft());
}

// One way to disturb an installed product and the exact sentences the check should give for it.
// The damage runs after the install and gets the fixture, so it can reach the bundles and the
// signing key.
struct CheckCase
{
    const char* name;
    std::function<void(KeptVersionFlows&)> damage;
    StringArray sentences;
};

// A separate class, so that the parameters apply only to the check and the plain tests of the base
// fixture run once.
class CheckInstallation : public KeptVersionFlows, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(CheckInstallation, SaysWhatIsNotAsInstalled)
{
    installNova("2.0.0");
    GetParam().damage(*this);
    const auto check = flows::checkInstallation(*session, "nova");
    EXPECT_EQ(check.sentences(), GetParam().sentences);
    // Whether the product is intact follows from the expected sentences, so a case can't
    // contradict itself: only the one that expects the single good sentence may be intact.
    EXPECT_EQ(check.intact(), GetParam().sentences == StringArray{"Both components are intact."});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInstallation,
    ::testing::Values(CheckCase{"Intact", [](KeptVersionFlows&) {}, {"Both components are intact."}},
                      CheckCase{"Missing",
                                [](KeptVersionFlows& t) { t.app().deleteRecursively(); },
                                {"Nova.app is missing."}},
                      CheckCase{"Changed",
                                [](KeptVersionFlows& t) {
                                    // The bundle is still there and still says 2.0.0, so only its
                                    // signature can give the change away.
                                    writeText(t.vst3().getChildFile("Contents/Resources/Presets/Init.preset"),
                                              "gain=11\n");
                                },
                                {"Nova.vst3 was changed since it was installed."}},
                      CheckCase{"OtherVersion",
                                [](KeptVersionFlows& t)
                                {
                                    // Intact and properly sealed, but not what was installed: put there by
                                    // hand.
                                    BundleSpec shape;
                                    shape.version = "1.9.0";
                                    makeBundle(t.vst3(), shape);
                                    // Signed with the maker's key, so the signature holds and the
                                    // version is the only difference left to report.
                                    ASSERT_TRUE(sealBundle(t.vst3(), t.sealKey()));
                                },
                                {"Nova.vst3 is version 1.9.0, not 2.0.0."}},
                      CheckCase{"OtherTeam",
                                [](KeptVersionFlows& t)
                                {
                                    // Intact, but sealed by someone else than the manager's maker.
                                    const auto other = makeKey(t.sealKey().getSiblingFile("other.pem"));
                                    // Signed over the same contents with a second key, stored
                                    // beside the first so that the maker's key isn't overwritten.
                                    ASSERT_TRUE(sealBundle(t.vst3(), other));
                                    // Proves that the seal itself is valid. Without this, a broken
                                    // signature could be what the check objects to, instead of the
                                    // signer.
                                    ASSERT_TRUE(verifyBundle(t.vst3()));
                                },
                                {"Nova.vst3 isn't signed by Lumaret's developer."}},
                      CheckCase{"AllGone",
                                [](KeptVersionFlows& t)
                                {
                                    // With both gone there is one sentence for each component, in
                                    // the order in which they were published.
                                    t.vst3().deleteRecursively();
                                    t.app().deleteRecursively();
                                },
                                {"Nova.vst3 is missing.", "Nova.app is missing."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeptVersionFlows, ProductWithoutReceiptCanBeNeitherCheckedNorRolledBack)
{
    const auto check = flows::checkInstallation(*session, "nova");
    // Nothing is damaged, but without a receipt there is nothing to compare with, so the product
    // doesn't count as intact.
    EXPECT_FALSE(check.intact());
    EXPECT_EQ(check.sentences(),
              StringArray{"This product wasn't installed by Lumaret, so it can't be checked here."});
    EXPECT_EQ(flows::rollBack(*session, "nova").getErrorMessage(),
              "This product wasn't installed by Lumaret, so it can't be rolled back here.");
}

TEST_F(KeptVersionFlows, RemovingTheKeptVersionOrUninstallingTakesItAway)
{
    installNova("1.0.0");
    installNova("2.0.0");
    ASSERT_TRUE(flows::removeKeptVersion(*session, "nova").wasOk());
    EXPECT_FALSE(flows::keptVersion(*session, "nova").has_value());
    EXPECT_TRUE(flows::checkInstallation(*session, "nova").intact()) << "the installed version stays";
    // The message differs from the one for a product without a receipt: this one is installed, but
    // has nothing to return to.
    EXPECT_EQ(flows::rollBack(*session, "nova").getErrorMessage(),
              "There is no earlier version of this product to go back to.");

    // Removing a kept version isn't lasting: this update keeps 2.0.0, which gives uninstall
    // something to take away.
    installNova("3.0.0");
    ASSERT_TRUE(flows::keptVersion(*session, "nova").has_value());
    ASSERT_TRUE(flows::uninstall(*session, "nova").wasOk());
    EXPECT_FALSE(flows::keptVersion(*session, "nova").has_value());
    EXPECT_FALSE(dataDir.getChildFile("previous/nova").exists());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(KeptVersionFlows, UpdateWhoseKeptVersionWouldNotFitIsRefusedBeforeAnythingMoves)
{
    // 1.0.0 carries 3 MB that can't be compressed; 2.0.0 is small. The data folder then gets a disk
    // of its own with 2 MB: the new version fits there, the kept old one doesn't.
    const auto big = bundle("Nova.vst3", "1.0.0");
    juce::MemoryBlock data(3 << 20, true);
    // A fixed seed gives the same bytes on each run, and random bytes keep their size in an
    // archive.
    juce::Random(7).fillBitsRandomly(data.getData(), data.getSize());
    ASSERT_TRUE(
        big.getChildFile("Contents/Resources/data.bin").replaceWithData(data.getData(), data.getSize()));
    // The data was added after the bundle was signed, so it is signed again. Otherwise the install
    // of 1.0.0 would be refused.
    ASSERT_TRUE(sealBundle(big, key));
    publish({component("vst3", "Nova.vst3")}, "nova", "1.0.0");
    ASSERT_TRUE(flows::install(*session, "nova", {}).wasOk());

    // Clears the large file from the source folder, so that 2.0.0 is built without it.
    contents.deleteRecursively();
    bundle("Nova.vst3", "2.0.0");
    publish({component("vst3", "Nova.vst3")}, "nova", "2.0.0");
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // Mounted only now, after 1.0.0 was installed with room to spare. The limit is
            // 2,097,152 bytes against the 3,145,728 bytes of data in the old version.
            mounts.smallFileSystem(dataDir, 2 << 20);
            const auto updated = flows::install(*session, "nova", {});
            // Compared only up to "3.", since the exact need also depends on the rest of the
            // bundle.
            EXPECT_TRUE(updated.getErrorMessage().startsWith("There isn't enough free space on the disk of " +
                                                             dataDir.getFullPathName() + ": 3."))
                << updated.getErrorMessage();
            // The refusal has to come before the old version is moved aside, so the bundle and the
            // receipt both still say 1.0.0.
            EXPECT_EQ(platform::versionOnDisk(vst3()), "1.0.0");
            EXPECT_EQ(session->store.installed["nova"].version, "1.0.0");
        });
}
} // namespace
} // namespace lumaret::test
