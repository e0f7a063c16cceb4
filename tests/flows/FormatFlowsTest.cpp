/*
 * Checks what becomes of bundles and receipts when a kind of plug-in, such as au or clap, is
 * chosen or unchosen. A typical test publishes a release through the staging fixture, installs it,
 * changes the choice with flows::chooseKind, and then updates, removes the kind or asks which
 * products have or lack it. The outcome is looked for on disk, in the session's store and in the
 * state file, which must agree. Read-only folders make removals fail, and some tests look at the
 * log as well.
 */
#include "flows/FormatFlows.h"
#include "flows/Flows.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "support/PrivateMounts.h"
#include "support/StagingFixture.h"

namespace lumaret::test
{
namespace
{
class FormatFlows : public StagingFixture
{
protected:
    // Made in the constructor's body, when the base class has its server and stateFile is
    // initialised; the session needs both.
    FormatFlows() { session = std::make_unique<Session>(server->baseUrl(), stateFile); }

    /** Publishes product id at version with one bundle "<Name>.<type>" per type. */
    void publishProduct(const String& id, const StringArray& types, const String& version = "1.0.0")
    {
        juce::Array<Component> components;
        for (const auto& type : types)
        {
            // The component refers to the bundle by name, so both calls take it from itemName.
            bundle(itemName(id, type), version);
            components.add(component(type, itemName(id, type)));
        }
        publish(components, id, version);
    }

    // "nova" and "vst3" give "Nova.vst3". The expected paths are built with it too, so what is
    // published and what is looked for share one rule.
    static String itemName(const String& id, const String& type)
    {
        return id.substring(0, 1).toUpperCase() + id.substring(1) + "." + type;
    }

    File item(const String& id, const String& type) const { return destination(type, itemName(id, type)); }

    // The result is compared with a receipt's paths element by element, so the types must be given
    // in the order in which the receipt lists them.
    StringArray paths(const String& id, const StringArray& types) const
    {
        StringArray all;
        for (const auto& type : types)
            all.add(item(id, type).getFullPathName());
        return all;
    }

    // A failed ASSERT leaves only this helper. The test that called it goes on, with the failure
    // recorded.
    void installOk(const String& id)
    {
        const auto result = flows::install(*session, id, {});
        ASSERT_TRUE(result.wasOk()) << id << ": " << result.getErrorMessage();
    }

    /** The receipts as the state file holds them now. */
    std::map<String, Store::Receipt> saved() const
    {
        // A new Store on each call, so nothing that the session holds in memory can slip into the
        // answer.
        Store store(stateFile);
        store.load();
        return store.installed;
    }

    void expectReceipt(const String& id, const String& version, const StringArray& expected) const
    {
        // Looks at memory and then at the disk, so an entry changed in the session but not saved
        // fails here. The ASSERT keeps found from being used when it is end().
        for (const auto& receipts : {session->store.installed, saved()})
        {
            const auto found = receipts.find(id);
            ASSERT_NE(found, receipts.end()) << id;
            EXPECT_EQ(found->second.version, version) << id;
            EXPECT_EQ(found->second.paths, expected) << id;
        }
    }

    void unchoose(const String& kind) { ASSERT_TRUE(flows::chooseKind(*session, kind, false).wasOk()); }

    /** The products with the kind on this computer, as a refresh shows them now. */
    std::vector<ProductInfo> withKind(const String& kind)
    {
        // The refresh is part of the call, so the list follows installs and removals made since
        // the last one.
        return flows::productsWithKind(*session, flows::refresh(*session), kind);
    }

    StringArray idsWithKind(const String& kind)
    {
        StringArray ids;
        for (const auto& p : withKind(kind))
            ids.add(p.id);
        return ids;
    }

    /** Puts the product's bundles of these types where its release puts them, as an earlier
        installer would have, with no receipt. */
    void putOnDiskWithoutReceipt(const String& id, const StringArray& types, const String& version)
    {
        for (const auto& type : types)
        {
            // Built under "earlier" so as not to touch the bundle of the same name that
            // publishProduct made in contents. The destination's parent folder is made first, to
            // give the move somewhere to land.
            const auto made = contents.getChildFile("earlier").getChildFile(itemName(id, type));
            bundle("earlier/" + itemName(id, type), version);
            ASSERT_TRUE(item(id, type).getParentDirectory().createDirectory());
            ASSERT_TRUE(made.moveFileTo(item(id, type)));
        }
    }

    File stateFile = dataDir.getChildFile("state.json");
    std::unique_ptr<Session> session;
};

TEST_F(FormatFlows, AnUpdateWithAudioUnitUnchosenLeavesNoAudioUnitAndAReceiptWithoutIt)
{
    publishProduct("nova", {"vst3", "au", "app"});
    installOk("nova");
    ASSERT_TRUE(item("nova", "au").isDirectory());

    // Unchosen only after the first install, so the update finds an Audio Unit on disk that it has
    // to take away and not merely skip.
    unchoose("au");
    publishProduct("nova", {"vst3", "au", "app"}, "1.1.0");
    installOk("nova");

    EXPECT_FALSE(item("nova", "au").exists());
    EXPECT_EQ(platform::versionOnDisk(item("nova", "vst3")), "1.1.0");
    EXPECT_EQ(platform::versionOnDisk(item("nova", "app")), "1.1.0");
    const auto logged = readText(log::currentFile());
    EXPECT_TRUE(logged.contains("Install nova: leaving out au, not chosen")) << logged;
    EXPECT_TRUE(logged.contains("Install nova: removing Audio Unit, no longer chosen: " +
                                item("nova", "au").getFullPathName()))
        << logged;
    expectReceipt("nova", "1.1.0", paths("nova", {"vst3", "app"}));
    EXPECT_TRUE(noWorkLeft());
    // The choice lasts: a new session reads it from the settings file.
    EXPECT_EQ(Session(server->baseUrl(), stateFile).settings.chosenKinds(),
              (StringArray{"vst3", "clap", "aax", "vst2", "app"}));
}

TEST_F(FormatFlows, AReleaseOfOnlyUnchosenKindsIsRefusedBeforeItsDownload)
{
    publishProduct("tide", {"au"});
    unchoose("au");
    Recorder recorder;

    const auto result = flows::install(*session, "tide", recorder.callback());

    EXPECT_EQ(result.getErrorMessage(), "This release has only formats you chose not to install.");
    // Preparing alone: the refusal comes before Downloading is reported even once.
    EXPECT_EQ(recorder.stages(), StringArray{"Preparing"});
    EXPECT_FALSE(item("tide", "au").exists());
    EXPECT_TRUE(session->store.installed.empty());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(FormatFlows, AnUpdateThatCannotRemoveAnUnchosenKindKeepsItInTheReceiptAndSaysSo)
{
    publishProduct("nova", {"vst3", "au"});
    installOk("nova");
    unchoose("au");
    publishProduct("nova", {"vst3", "au"}, "1.1.0");

    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // Nothing can be deleted from the au folder while it is read-only, but the vst3 bundle
            // lies elsewhere and can be updated. The folder is released again before the result is
            // checked.
            mounts.readOnly(installRoot.getChildFile("au"));
            const auto result = flows::install(*session, "nova", {});
            mounts.unmount(installRoot.getChildFile("au"));

            // An error message in spite of an install that took place: the new version is there,
            // and only the removal failed.
            EXPECT_EQ(result.getErrorMessage(),
                      "Installed, but couldn't remove Audio Unit: Lumaret can't write to " +
                          installRoot.getChildFile("au").getFullPathName() + ".");
        });
    EXPECT_TRUE(item("nova", "au").isDirectory());
    EXPECT_EQ(platform::versionOnDisk(item("nova", "vst3")), "1.1.0");
    // The Audio Unit is still on disk, so its path must stay in the receipt. Without it the bundle
    // would be left with no record that the product owns it.
    expectReceipt("nova", "1.1.0", paths("nova", {"vst3", "au"}));
}

TEST_F(FormatFlows, RemovingAKindTakesItFromEveryProductThatHasItAndFromTheirReceipts)
{
    publishProduct("nova", {"vst3", "au", "app"});
    publishProduct("tide", {"au"});
    publishProduct("orbit", {"clap"});
    for (const auto& id : {"nova", "tide", "orbit"})
        installOk(id);

    EXPECT_EQ(idsWithKind("au"), (StringArray{"nova", "tide"}));
    unchoose("au");
    // withKind is evaluated first and holds nova and tide. orbit has no Audio Unit, so it isn't
    // passed on and its receipt must come out as it was.
    const auto result = flows::removeKind(*session, "au", withKind("au"));

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_FALSE(item("nova", "au").exists());
    EXPECT_FALSE(item("tide", "au").exists());
    EXPECT_TRUE(item("nova", "vst3").isDirectory());
    EXPECT_TRUE(item("orbit", "clap").isDirectory());
    // One path of three goes, and the version stays: removing a kind is no update.
    expectReceipt("nova", "1.0.0", paths("nova", {"vst3", "app"}));
    expectReceipt("orbit", "1.0.0", paths("orbit", {"clap"}));
    // Nothing of tide is left: it is no longer installed.
    EXPECT_EQ(session->store.installed.count("tide"), 0u);
    EXPECT_EQ(saved().count("tide"), 0u);
    EXPECT_TRUE(withKind("au").empty());
    EXPECT_TRUE(noWorkLeft());
}

// A product put on disk before this manager (no receipt) has its kinds all the same: unchoosing one
// offers it, removing takes its bundle away without writing a receipt, and an update leaves no
// unchosen bundle of it behind.
TEST_F(FormatFlows, AProductOnDiskWithoutAReceiptLosesAnUnchosenKindToo)
{
    // Both rounds share one sandbox, so each starts by clearing what the one before may have left:
    // the bundles, the choice against au and the receipt. Removing the kind runs first, the update
    // second.
    for (const bool byUpdate : {false, true})
    {
        SCOPED_TRACE(byUpdate ? "by its update" : "by removing the kind");
        for (const auto& type : {"vst3", "au", "clap"})
            item("brume", type).deleteRecursively();
        ASSERT_TRUE(flows::chooseKind(*session, "au", true).wasOk());
        session->store.set("brume", std::nullopt);
        publishProduct("brume", {"vst3", "au", "clap"}, "1.4.0");
        // 1.3.2 is older than the published 1.4.0, so the second round has something to update.
        // With no receipt, the bundles can be found only on disk.
        putOnDiskWithoutReceipt("brume", {"vst3", "au", "clap"}, "1.3.2");
        // The product must be found with its Audio Unit here, or its absence from the list further
        // down would prove nothing.
        ASSERT_EQ(idsWithKind("au"), StringArray{"brume"});

        unchoose("au");
        if (byUpdate)
            installOk("brume");
        else
            ASSERT_TRUE(flows::removeKind(*session, "au", withKind("au")).wasOk());

        EXPECT_FALSE(item("brume", "au").exists());
        EXPECT_TRUE(item("brume", "vst3").isDirectory());
        EXPECT_TRUE(item("brume", "clap").isDirectory());
        EXPECT_TRUE(withKind("au").empty());
        // An install writes a receipt, here one without au. Removing a kind from a product that
        // has no receipt must not create one.
        if (byUpdate)
            expectReceipt("brume", "1.4.0", paths("brume", {"vst3", "clap"}));
        else
            EXPECT_EQ(saved().count("brume"), 0u) << "no receipt is made up";
        EXPECT_TRUE(noWorkLeft());
    }
}

TEST_F(FormatFlows, KindsApartTellsUnchosenKindsHereAndChosenOnesMissing)
{
    // Settings of its own with no file named, so the session's choices play no part.
    Settings settings(File{});
    settings.choose("au", false);
    ProductInfo p;
    p.installedVersion = "1.0.0";
    p.paths = paths("nova", {"vst3", "au"});
    for (const auto& type : {"vst3", "au", "clap"})
        p.latest.components.add(component(type, itemName("nova", type)));

    // On disk are vst3 and au, and the release offers vst3, au and clap. au is here but unchosen,
    // clap is chosen but not here, and vst3 is both chosen and here, so it appears in neither
    // list.
    const auto apart = flows::kindsApart(p, settings);
    EXPECT_EQ(apart.unchosen, StringArray{"au"});
    EXPECT_EQ(apart.missing, StringArray{"clap"});
    // The paths still name two bundles, so it is the empty installed version alone that leaves
    // nothing apart.
    p.installedVersion = {};
    EXPECT_FALSE(flows::kindsApart(p, settings).any()) << "not installed: nothing apart";
}

TEST_F(FormatFlows, AKindThatCannotBeRemovedFromOneProductStaysThereAndInItsReceipt)
{
    publishProduct("nova", {"vst3", "au"});
    installOk("nova");
    // Another product's Audio Unit, in a folder that can't be written.
    const auto locked = installRoot.getChildFile("au/Locked");
    const auto kept = locked.getChildFile("Aaa.component");
    ASSERT_TRUE(kept.createDirectory());
    // aaa is not published in this test; its receipt alone ties it to the bundle. The error
    // message therefore names it by its id.
    ASSERT_TRUE(session->store.record("aaa", Store::Receipt{"2.0.0", {kept.getFullPathName()}, {}}));

    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.readOnly(locked);
            const auto result = flows::removeKind(*session, "au", withKind("au"));
            mounts.unmount(locked);
            EXPECT_EQ(result.getErrorMessage(),
                      "Couldn't remove Audio Unit from aaa: Lumaret can't write to " +
                          locked.getFullPathName() + ".");
        });

    EXPECT_TRUE(kept.isDirectory());
    expectReceipt("aaa", "2.0.0", {kept.getFullPathName()});
    EXPECT_FALSE(item("nova", "au").exists()) << "the other products lose it all the same";
    expectReceipt("nova", "1.0.0", paths("nova", {"vst3"}));
}

TEST_F(FormatFlows, ChoosingAKindAgainOffersTheProductsThatLackItAndAnInstallAddsIt)
{
    publishProduct("nova", {"vst3", "au"});
    publishProduct("orbit", {"clap"});
    // Offers the kind too, but was never installed: adding a kind installs nothing new.
    publishProduct("lyra", {"vst3", "au"});
    // Three different cases: orbit is installed but doesn't offer au, nova offers it and is
    // installed without it, and lyra offers it but isn't installed. Only nova may be listed as
    // missing the kind.
    installOk("orbit");
    unchoose("au");
    installOk("nova");
    ASSERT_FALSE(item("nova", "au").exists());

    ASSERT_TRUE(flows::chooseKind(*session, "au", true).wasOk());
    EXPECT_EQ(flows::productsMissingKind(flows::refresh(*session), "au"), StringArray{"nova"});
    // The release is still 1.0.0, the version already installed. Installing it again must add the
    // missing bundle and not stop because the version is the same.
    installOk("nova");

    EXPECT_TRUE(item("nova", "au").isDirectory());
    expectReceipt("nova", "1.0.0", paths("nova", {"vst3", "au"}));
    EXPECT_TRUE(flows::productsMissingKind(flows::refresh(*session), "au").isEmpty());
}

TEST_F(FormatFlows, AFullDiskUnderTheLogStopsNoInstall)
{
    publishProduct("nova", {"vst3", "au"});
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            const auto logs = dataDir.getChildFile("Logs");
            mounts.smallFileSystem(logs, 64 * 1024);
            juce::FileOutputStream filler(logs.getChildFile("filler"));
            const std::string noise = randomBytes(4096);
            // Flushing after each block gets it out of the stream's buffer, so a full disk shows
            // as a failed write. The bound of 128 KiB is twice the size asked for the file system
            // and ends the loop even if no write fails.
            while (filler.write(noise.data(), noise.size()) && filler.getPosition() < 128 * 1024)
                filler.flush();

            installOk("nova");
            EXPECT_TRUE(item("nova", "au").isDirectory());
            // getSize gives 0 for an empty log and also for one that doesn't exist. Either way
            // nothing was logged, and the install went through all the same.
            EXPECT_EQ(log::currentFile().getSize(), 0);
        });
}

TEST_F(FormatFlows, TheLogTellsWhatAnInstallDidWithoutItsDownloadAddress)
{
    publishProduct("nova", {"vst3", "au"});
    (void)flows::refresh(*session);
    installOk("nova");
    // No product of that id is published, so the server answers 404. This puts the ERROR line that
    // is looked for below in the log.
    EXPECT_FALSE(flows::install(*session, "missing", {}).wasOk());

    const auto text = readText(log::currentFile());
    // Only fixed parts of the lines are looked for, without times, sizes or speeds that change
    // from run to run. Their order isn't checked.
    for (const auto& expected :
         StringArray{"Refresh: online, 1 products in ", "Install nova: Preparing",
                     "Install nova 1.0.0: package of ", " with vst3, au", "Install nova 1.0.0: Downloading",
                     "Install nova 1.0.0: downloaded ", "/s)", "Install nova 1.0.0: Checking took ",
                     ": install " + item("nova", "au").getFullPathName(), ": applied",
                     "Install nova 1.0.0: done in ", "ERROR Install missing: failed while Preparing, after ",
                     "(the server answered with status 404)"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text;
    EXPECT_FALSE(text.contains("/files/")) << text;
}
} // namespace
} // namespace lumaret::test
