// The version an update replaces is kept in the data folder, and a roll-back puts it back as a plan
// of its own: checked first, journalled, recovered after a kill like any other plan.

#include "PlanFixture.h"

#include "core/Json.h"
#include "installer/FileOps.h"
#include "installer/KeptVersion.h"

#include <sys/stat.h>

namespace lumaret::test
{
namespace
{
class KeptVersions : public PlanFixture
{
protected:
    File keptFolder() const { return kept::folderFor("aurora"); }

    /** A kept version 1.0 of Aurora (a plug-in, an au and an app the newer one dropped) and an
        installed 2.0 (the plug-in, the au and a clap that is new), with 2.0's receipt. */
    void setInstalledAndKept(bool sealed = false)
    {
        installRoot.deleteRecursively();
        workRoot().deleteRecursively();
        keptFolder().deleteRecursively();

        makeItem(dest("vst3/Aurora.vst3"), "2.0", sealed);
        makeItem(dest("au/Aurora.component"), "2.0", sealed);
        makeItem(dest("clap/Aurora.clap"), "2.0", sealed);
        // The applications folder is there already, as it is on every Mac.
        dest("app").createDirectory();
        receipt = {"2.0",
                   {dest("vst3/Aurora.vst3").getFullPathName(), dest("au/Aurora.component").getFullPathName(),
                    dest("clap/Aurora.clap").getFullPathName()},
                   {}};

        kept::KeptVersion older;
        older.version = "1.0";
        older.keptAt = juce::Time::getCurrentTime();
        older.folder = keptFolder();
        older.items = {{dest("vst3/Aurora.vst3"), "1-Aurora.vst3"},
                       {dest("au/Aurora.component"), "2-Aurora.component"},
                       {dest("app/Aurora Old.app"), "3-Aurora Old.app"}};
        ASSERT_TRUE(keptFolder().createDirectory());
        for (const auto& item : older.items)
            makeItem(older.fileOf(item), "1.0", sealed);
        ASSERT_TRUE(kept::writeRecord(keptFolder(), older));
    }

    /** A bundle naming its version, sealed with the fixture's key when asked. */
    void makeItem(const File& where, const String& version, bool sealed)
    {
        if (!sealed)
        {
            bundleAt(where, version);
            return;
        }
        // A dangling link can't be sealed: a plain bundle naming its version instead.
        BundleSpec shape;
        shape.version = version;
        shape.files.set("Contents/Resources/text.txt", version);
        makeBundle(where, shape);
        String output;
        ASSERT_TRUE(sealBundle(where, key(), &output)) << output;
        // The manager that rolls back is signed by the same team as its products.
        if (manager == nullptr)
            manager = std::make_unique<RunningManager>(temp / "manager", key());
    }

    File key()
    {
        if (!keyFile.existsAsFile())
            makeKey(keyFile);
        return keyFile;
    }

    /** The installed items and the kept version as one text: the record read back (without its
        time) and every entry of the kept folder but the record file. */
    String state() const
    {
        String text = "installed:\n" + destinations() + "\nkept:";
        if (const auto record = kept::read(keptFolder()))
        {
            text << " " << record->version << "\n";
            for (const auto& item : record->items)
                text << item.name << " <- " << item.path.getFullPathName() << "\n";
        }
        for (const auto& line : describeTree(keptFolder()))
            if (!line.startsWith(kept::recordName))
                text << line << "\n";
        return text;
    }

    File keyFile = temp / "key.pem";
    std::unique_ptr<RunningManager> manager;
    Store::Receipt receipt;
};

TEST_F(KeptVersions, UpdatePlanKeepsWhatItDisplacedAndOnlyTheLatestOfIt)
{
    auto update = [&](const String& version)
    {
        const auto work = Installer::createWorkFolder();
        const auto staged = work.getChildFile("staged");
        bundleAt(staged.getChildFile("Aurora.vst3"), version);
        InstallPlan plan;
        plan.backupDir = work.getChildFile("backup");
        plan.keepDir = keptFolder();
        plan.keepVersion = readText(dest("vst3/Aurora.vst3").getChildFile("Contents/Resources/text.txt"));
        plan.steps.add(step("install", staged.getChildFile("Aurora.vst3"), dest("vst3/Aurora.vst3")));
        const auto applied = Installer::runPlan(plan);
        Installer::removeWorkFolder(work);
        return applied;
    };

    bundleAt(dest("vst3/Aurora.vst3"), "1.0");
    for (const String version : {"2.0", "3.0"})
    {
        const auto before = treeOf(dest("vst3/Aurora.vst3"));
        ASSERT_TRUE(update(version).wasOk());
        EXPECT_EQ(readText(dest("vst3/Aurora.vst3/Contents/Resources/text.txt")), version);

        const auto record = kept::find("aurora");
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->version, version == "2.0" ? "1.0" : "2.0");
        ASSERT_EQ(record->items.size(), 1u);
        EXPECT_EQ(record->items[0].path, dest("vst3/Aurora.vst3"));
        EXPECT_EQ(treeOf(record->fileOf(record->items[0])), before) << "kept as it was installed";
        EXPECT_LT(std::abs(record->keptAt.toMilliseconds() - juce::Time::currentTimeMillis()), 60000);
        EXPECT_GT(record->bytesOnDisk(), 0);
        // Only the previous version: the folder holds one item and the record, nothing older.
        EXPECT_EQ(keptFolder().getNumberOfChildFiles(File::findFilesAndDirectories), 2);
        EXPECT_TRUE(noWorkLeft());
    }

    struct stat info;
    ASSERT_EQ(stat(keptFolder().getChildFile(kept::recordName).getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(KeptVersions, RollBackSwapsTheVersionsAndRollingForwardSwapsThemBack)
{
    setInstalledAndKept(true);
    const auto newer = state();

    auto rolled = kept::rollBack("aurora", receipt);
    ASSERT_TRUE(rolled.result.wasOk()) << rolled.result.getErrorMessage();
    EXPECT_EQ(rolled.version, "1.0");
    EXPECT_EQ(rolled.paths, (StringArray{dest("vst3/Aurora.vst3").getFullPathName(),
                                         dest("au/Aurora.component").getFullPathName(),
                                         dest("app/Aurora Old.app").getFullPathName()}));
    for (const auto* item : {"vst3/Aurora.vst3", "au/Aurora.component", "app/Aurora Old.app"})
        EXPECT_EQ(readText(dest(item).getChildFile("Contents/Resources/text.txt")), "1.0") << item;
    EXPECT_FALSE(dest("clap/Aurora.clap").exists()) << "only in the newer version";

    const auto record = kept::find("aurora");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->version, "2.0");
    EXPECT_EQ(record->items.size(), 3u);
    EXPECT_TRUE(kept::verify(*record).wasOk()) << "the newer bundles are kept as they were installed";
    EXPECT_TRUE(noWorkLeft());

    const auto forward = kept::rollBack("aurora", {rolled.version, rolled.paths, {}});
    ASSERT_TRUE(forward.result.wasOk()) << forward.result.getErrorMessage();
    EXPECT_EQ(forward.version, "2.0");
    EXPECT_EQ(destinations(), newer.fromFirstOccurrenceOf("installed:\n", false, false)
                                  .upToFirstOccurrenceOf("\nkept:", false, false));
    EXPECT_EQ(kept::find("aurora")->version, "1.0");
}

struct TamperCase
{
    const char* name;
    std::function<void(const File& keptBundle)> tamper;
    const char* message;
};

class TamperedKeptVersion : public KeptVersions, public ::testing::WithParamInterface<TamperCase>
{
};

TEST_P(TamperedKeptVersion, IsRefusedBeforeAnythingMoves)
{
    setInstalledAndKept(true);
    GetParam().tamper(keptFolder().getChildFile("2-Aurora.component"));
    const auto before = state();

    const auto rolled = kept::rollBack("aurora", receipt);
    EXPECT_EQ(rolled.result.getErrorMessage(), GetParam().message);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(noWorkLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TamperedKeptVersion,
    ::testing::Values(
        TamperCase{"FileChanged",
                   [](const File& bundle)
                   { writeText(bundle.getChildFile("Contents/Resources/text.txt"), "1.0 patched"); },
                   "The kept Aurora.component is damaged, so nothing was rolled back."},
        TamperCase{"FileAdded",
                   [](const File& bundle) { writeText(bundle.getChildFile("Contents/MacOS/extra"), "x"); },
                   "The kept Aurora.component is damaged, so nothing was rolled back."},
        TamperCase{
            "OtherTeam",
            [](const File& bundle)
            {
                // Sealed anew by a key that isn't the manager's maker's: valid, but foreign.
                const auto other = makeKey(bundle.getParentDirectory().getSiblingFile("other.pem"));
                ASSERT_TRUE(sealBundle(bundle, other));
                ASSERT_TRUE(verifyBundle(bundle));
            },
            "The kept Aurora.component isn't signed by Lumaret's developer, so nothing was rolled back."},
        TamperCase{"BundleDeleted", [](const File& bundle) { bundle.deleteRecursively(); },
                   "The kept Aurora.component is missing, so nothing was rolled back."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeptVersions, NothingKeptIsSaid)
{
    const auto rolled = kept::rollBack("aurora", {"2.0", {}, {}});
    EXPECT_EQ(rolled.result.getErrorMessage(), "There is no earlier version of this product to go back to.");
}

// A damaged record once made a plan without backups discard the kept bundles with it.
TEST_F(KeptVersions, ADamagedRecordIsKeptAndLeavesTheBundlesAlone)
{
    setInstalledAndKept();
    const auto record = keptFolder().getChildFile(kept::recordName);
    writeText(record, readText(record).dropLastCharacters(9));
    const auto damaged = readText(record);

    bool found = false;
    EXPECT_FALSE(kept::find("aurora", &found).has_value());
    EXPECT_TRUE(found);
    EXPECT_EQ(readText(keptFolder().getChildFile("kept.json.damaged")), damaged);

    // A plan that displaced nothing (here: a repair of a product with nothing in place) ends so.
    const auto work = Installer::createWorkFolder();
    ASSERT_NE(work, File());
    EXPECT_TRUE(kept::adopt(work.getChildFile("backup"), keptFolder(), {}, work));
    Installer::removeWorkFolder(work);
    for (const auto* name : {"1-Aurora.vst3", "2-Aurora.component", "3-Aurora Old.app", "kept.json"})
        EXPECT_TRUE(keptFolder().getChildFile(name).exists()) << name;
}

TEST_F(KeptVersions, RemovingTheKeptVersionTakesItAllAndOnlyIt)
{
    setInstalledAndKept();
    const auto installed = destinations();
    ASSERT_TRUE(kept::remove("aurora").wasOk());
    EXPECT_FALSE(keptFolder().exists());
    EXPECT_EQ(destinations(), installed);
    EXPECT_TRUE(noWorkLeft());
    EXPECT_TRUE(kept::remove("aurora").wasOk()) << "nothing kept is fine";
}

// A roll-back takes the kept items out of the kept folder. When it keeps nothing in their place,
// the folder must go too: left with its record, it would offer a version that isn't there.
enum class Emptied
{
    nothingDisplaced, // the installed bundles were deleted by hand: nothing to keep
    recordUnwritable  // what it displaced can't be recorded as kept, so it goes as backups do
};

class KeptVersionEmptied : public KeptVersions, public ::testing::WithParamInterface<Emptied>
{
};

TEST_P(KeptVersionEmptied, LeavesNoKeptVersion)
{
    setInstalledAndKept(true);
    if (GetParam() == Emptied::nothingDisplaced)
        for (const auto* item : {"vst3/Aurora.vst3", "au/Aurora.component", "clap/Aurora.clap"})
            ASSERT_TRUE(dest(item).deleteRecursively());
    else
        // A folder holding a file where the record goes, as soon as the backups have a folder: the
        // record can't be renamed into place.
        Installer::observeOperations(
            [work = workRoot()]
            {
                for (const auto& folder : work.findChildFiles(File::findDirectories, false))
                    if (const auto backups = folder.getChildFile("backup/local"); backups.isDirectory())
                        backups.getChildFile(kept::recordName).getChildFile("in-the-way").create();
            });

    const auto rolled = kept::rollBack("aurora", receipt);
    Installer::observeOperations({});

    ASSERT_TRUE(rolled.result.wasOk()) << rolled.result.getErrorMessage();
    for (const auto* item : {"vst3/Aurora.vst3", "au/Aurora.component", "app/Aurora Old.app"})
        EXPECT_EQ(readText(dest(item).getChildFile("Contents/Resources/text.txt")), "1.0") << item;
    EXPECT_FALSE(kept::find("aurora").has_value());
    EXPECT_FALSE(keptFolder().exists());
    EXPECT_TRUE(noWorkLeft());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptVersionEmptied,
                         ::testing::Values(Emptied::nothingDisplaced, Emptied::recordUnwritable),
                         [](const auto& info)
                         {
                             return std::string(info.param == Emptied::nothingDisplaced
                                                    ? "InstalledBundlesDeletedByHand"
                                                    : "RecordOfTheDisplacedVersionUnwritable");
                         });

TEST_F(KeptVersions, ProductIdsThatAreNoFolderNameKeepNothing)
{
    for (const auto* id : {"", ".", "..", "../work", "a/b", ".hidden"})
        EXPECT_EQ(kept::folderFor(id), File()) << id;
    EXPECT_EQ(kept::folderFor("aurora"), lumaretData.getChildFile("previous/aurora"));
}

TEST_F(KeptVersions, HelperModeAdmitsKeptSourcesButNoOtherKeepFolder)
{
    setInstalledAndKept();
    const auto work = Installer::createWorkFolder();
    const auto planFile = work.getChildFile("plan.json");
    auto plan = kept::rollBackPlan(*kept::find("aurora"), receipt, work.getChildFile("backup"));

    auto elsewhere = plan;
    elsewhere.keepDir = temp / "elsewhere";
    writePlan(planFile, elsewhere);
    EXPECT_EQ(runHelper(planFile).exitCode, 1);
    EXPECT_EQ(readText(planFile.withFileExtension(".json.result")),
              "Refused: unexpected folder for the kept version.");

    writePlan(planFile, plan);
    EXPECT_EQ(runHelper(planFile).exitCode, 0) << readText(planFile.withFileExtension(".json.result"));
    EXPECT_EQ(kept::find("aurora")->version, "2.0");
    Installer::removeWorkFolder(work);
}

enum class Kind
{
    update,        // a staged 3.0 replaces the installed 2.0, which is kept instead of 1.0
    sameAsKept,    // a staged 1.0 replaces the installed 2.0 (not kept): the kept 1.0 goes too
    rollBack,      // the kept 1.0 goes back, the installed 2.0 is kept
    failedRollBack // the kept 1.0 goes in, then a last step fails: each kept item is given back
};

/** Kills a plan that keeps what it displaces, and records the receipt, after every file operation
    in turn: recovery leaves either the state before or the state after (files, kept version and
    receipt), never a mix, and never loses a version. */
class KilledKeepingPlan : public KeptVersions
{
protected:
    void setScene(Kind kind)
    {
        setInstalledAndKept();
        Store store(stateFile());
        store.installed = {{"aurora", receipt}, {"other", {"5.0", {"/elsewhere/Other.vst3"}, {}}}};
        ASSERT_TRUE(store.save());
        work = Installer::createWorkFolder();
        planFile = work.getChildFile("plan.json");
        InstallPlan plan;
        if (kind == Kind::rollBack || kind == Kind::failedRollBack)
        {
            plan = kept::rollBackPlan(*kept::find("aurora"), receipt, work.getChildFile("backup"));
            plan.receipt = {stateFile(), "aurora",
                            Store::Receipt{"1.0",
                                           {dest("vst3/Aurora.vst3").getFullPathName(),
                                            dest("au/Aurora.component").getFullPathName(),
                                            dest("app/Aurora Old.app").getFullPathName()},
                                           {}}};
            if (kind == Kind::failedRollBack)
                plan.steps.add(
                    step("install", work.getChildFile("staged/Missing.vst3"), dest("vst3/Missing.vst3")));
        }
        else
        {
            const String version = kind == Kind::update ? "3.0" : "1.0";
            const auto staged = work.getChildFile("staged");
            bundleAt(staged.getChildFile("Aurora.vst3"), version);
            bundleAt(staged.getChildFile("Aurora.component"), version);
            plan.backupDir = work.getChildFile("backup");
            plan.keepDir = keptFolder();
            plan.keepVersion = kind == Kind::update ? "2.0" : "";
            plan.steps.add(step("remove", {}, dest("clap/Aurora.clap")));
            plan.steps.add(step("install", staged.getChildFile("Aurora.vst3"), dest("vst3/Aurora.vst3")));
            plan.steps.add(
                step("install", staged.getChildFile("Aurora.component"), dest("au/Aurora.component")));
            plan.receipt = {stateFile(), "aurora",
                            Store::Receipt{version,
                                           {dest("vst3/Aurora.vst3").getFullPathName(),
                                            dest("au/Aurora.component").getFullPathName()},
                                           {}}};
        }
        writePlan(planFile, plan);
    }

    File stateFile() const { return lumaretData.getChildFile("state.json"); }

    /** state() and the receipts; the receipt names what is installed, at the version of every item,
        and never the kept version. */
    String stateWithReceipts(const String& when) const
    {
        Store store(stateFile());
        store.load();
        auto text = state() + "receipts:\n";
        for (const auto& [id, entry] : store.installed)
            text << id << " " << entry.version << ": " << entry.paths.joinIntoString(", ") << "\n";

        const auto& aurora = store.installed["aurora"];
        StringArray installed;
        for (const auto* item :
             {"vst3/Aurora.vst3", "au/Aurora.component", "clap/Aurora.clap", "app/Aurora Old.app"})
            if (fileops::isPresent(dest(item)))
            {
                installed.add(dest(item).getFullPathName());
                EXPECT_EQ(readText(dest(item).getChildFile("Contents/Resources/text.txt")), aurora.version)
                    << when << ": " << item;
            }
        auto listed = aurora.paths;
        listed.sort(false);
        installed.sort(false);
        EXPECT_EQ(listed, installed) << when;
        if (const auto kept = kept::find("aurora"))
        {
            EXPECT_NE(kept->version, aurora.version) << when;
        }
        return text;
    }

    void check(Kind kind)
    {
        setScene(kind);
        const auto before = stateWithReceipts("before");
        String after;
        std::vector<String> recovered;
        for (int operation = 1; operation < 1000; ++operation)
        {
            setScene(kind);
            const auto end = runKilledAfter(planFile, operation);
            if (end.exited)
            {
                ASSERT_EQ(end.exitCode, 0) << readText(planFile.withFileExtension(".json.result"));
                // The helper leaves the receipt to the manager, whose recovery writes it.
                Store unrecorded(stateFile());
                unrecorded.load();
                EXPECT_TRUE(unrecorded.installed["aurora"] == receipt);
                EXPECT_EQ(Installer::recoverInterruptedPlans(), 1);
                EXPECT_TRUE(noWorkLeft());
                after = stateWithReceipts("after");
                break;
            }
            EXPECT_EQ(end.signal, SIGKILL) << operation;
            EXPECT_EQ(Installer::recoverInterruptedPlans(), 1) << "after operation " << operation;
            EXPECT_TRUE(noWorkLeft()) << "after operation " << operation;
            recovered.push_back(stateWithReceipts("after operation " + String(operation)));
        }
        ASSERT_NE(after, before);
        ASSERT_GT(recovered.size(), 10u);
        size_t firstApplied = recovered.size();
        for (size_t i = 0; i < recovered.size() && firstApplied == recovered.size(); ++i)
            if (recovered[i] == after)
                firstApplied = i;
        for (size_t i = 0; i < recovered.size(); ++i)
            EXPECT_EQ(recovered[i], i < firstApplied ? before : after) << "killed after operation " << i + 1;
    }

    File work, planFile;
};

TEST_F(KilledKeepingPlan, KilledUpdateLeavesTheOldVersionInstalledOrKept)
{
    check(Kind::update);
}

TEST_F(KilledKeepingPlan, KilledInstallOfTheKeptVersionLeavesItKeptOrGoneWithTheInstalledOne)
{
    // What the installer plans when the kept version is the one it installs (a repair that can
    // only bring that version): the kept copy is no way back once the plan is applied.
    check(Kind::sameAsKept);
    EXPECT_FALSE(kept::find("aurora").has_value());
    EXPECT_FALSE(fileops::isPresent(keptFolder()));
    EXPECT_EQ(readText(dest("vst3/Aurora.vst3/Contents/Resources/text.txt")), "1.0");
}

TEST_F(KilledKeepingPlan, KilledRollBackIsRecoveredLikeAnyPlan)
{
    check(Kind::rollBack);
}

TEST_F(KilledKeepingPlan, KilledRollBackAcrossFileSystemsIsRecoveredFromCopies)
{
    // The data folder on a file system of its own: every move to or from it is a copy.
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.separateFileSystem(lumaretData);
            check(Kind::rollBack);
            check(Kind::update);
        });
}
TEST_F(KilledKeepingPlan, KillWhileACopiedKeptItemIsBeingDeletedGivesTheWholeCopyBack)
{
    // Across file systems a kept item is copied into place and then deleted from the kept folder.
    // A kill can't land inside that deletion between two operations, so the test cuts the item
    // itself at the last stop before its deletion and kills the plan there.
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.separateFileSystem(lumaretData);
            const auto source = keptFolder().getChildFile("1-Aurora.vst3");
            const auto target = dest("vst3/Aurora.vst3");

            auto run = [&](int cutAt)
            {
                setScene(Kind::rollBack);
                const auto whole = treeOf(source);
                const auto pid = startDriver(planFile, "--stop-after", "every");
                int stop = 0, lastBeforeDeletion = 0;
                ChildEnd end;
                while ((end = waitForChild(pid, true)).stopped)
                {
                    ++stop;
                    if (fileops::isPresent(source) && treeOf(target) == whole)
                        lastBeforeDeletion = stop;
                    if (stop == cutAt)
                    {
                        EXPECT_TRUE(source.getChildFile("Contents/Resources/text.txt").deleteFile());
                        ::kill(pid, SIGKILL);
                    }
                    else
                        ::kill(pid, SIGCONT);
                }
                return lastBeforeDeletion;
            };

            const auto cutAt = run(0);
            ASSERT_GT(cutAt, 0);
            setScene(Kind::rollBack);
            const auto before = state();
            run(cutAt);
            EXPECT_EQ(Installer::recoverInterruptedPlans(), 1);
            EXPECT_EQ(state(), before);
        });
}

TEST_F(KilledKeepingPlan, KillWhileKeptItemsAreCopiedBackGivesEachBackWhole)
{
    // A roll-back whose last step fails gives each kept item back; across file systems that is a
    // copy into the kept folder. Killed at any step of it, with the copy there whole, half made or
    // not begun, recovery must end with every kept item as it was, byte for byte.
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.separateFileSystem(lumaretData);
            setScene(Kind::failedRollBack);
            const auto before = state();

            // The kept item that the journal says is being given back right now, if any.
            const auto givenBack = [&]
            {
                const auto journal = json::parse(work.getChildFile("plan.journal").loadFileAsString());
                if (const auto* steps = journal["steps"].getArray())
                    for (const auto& step : *steps)
                        if (step["phase"].toString() == "returning")
                            return File(step["from"].toString());
                return File();
            };
            struct Run
            {
                int stops = 0;
                std::vector<int> givingBack; // the stops at which a kept item was being given back
            };
            // Applies the plan, stopping after every operation; at stop killAt it is killed, the
            // copy under way cut in half first when asked.
            const auto run = [&](int killAt, bool halfCopy)
            {
                setScene(Kind::failedRollBack);
                Run seen;
                const auto pid = startDriver(planFile, "--stop-after", "every");
                ChildEnd end;
                while ((end = waitForChild(pid, true)).stopped)
                {
                    const auto source = givenBack();
                    if (source != File())
                        seen.givingBack.push_back(++seen.stops);
                    else
                        ++seen.stops;
                    if (seen.stops != killAt)
                    {
                        ::kill(pid, SIGCONT);
                        continue;
                    }
                    if (halfCopy)
                    {
                        EXPECT_NE(source, File());
                        if (fileops::isPresent(source))
                            EXPECT_TRUE(source.getChildFile("Contents/Resources/text.txt").deleteFile());
                        else
                            writeText(source.getChildFile("Contents/Resources/text.txt"), "1.");
                    }
                    ::kill(pid, SIGKILL);
                }
                if (killAt == 0)
                {
                    EXPECT_EQ(end.exitCode, 1) << "the last step fails";
                    EXPECT_EQ(state(), before) << "the plan rolled itself back";
                }
                else
                {
                    EXPECT_EQ(end.signal, SIGKILL);
                    EXPECT_EQ(Installer::recoverInterruptedPlans(), 1);
                    EXPECT_TRUE(noWorkLeft());
                }
                return seen;
            };

            const auto whole = run(0, false);
            // Each of the three kept items is copied back, a few operations each.
            ASSERT_GE(whole.givingBack.size(), 6u);
            for (int operation = 1; operation <= whole.stops; ++operation)
            {
                run(operation, false);
                EXPECT_EQ(state(), before) << "killed after operation " << operation;
            }
            for (const auto stop : whole.givingBack)
            {
                run(stop, true);
                EXPECT_EQ(state(), before) << "killed in the copy back after operation " << stop;
            }
        });
}
} // namespace
} // namespace lumaret::test
