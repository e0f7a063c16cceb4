/*
 * Runs install plans on real folders and checks both the error text and what is left on disk, for
 * plans that succeed and for plans that fail partway. A typical test puts old items at the
 * destinations and new ones in the staged folder, adds steps to the plan, applies it and compares
 * trees. Steps run in the order they were added, and when one fails the earlier ones are undone
 * from the backup folder. Snapshots of staged items have to be taken before the plan runs, because
 * a successful install takes the staged item away. Tests that need read-only folders or a second
 * file system do their work inside PrivateMounts::run.
 */
#include "PlanFixture.h"

namespace lumaret::test
{
namespace
{
using PlanApplication = PlanWorkFixture;

TEST_F(PlanApplication, WorkFoldersAreFreshUuidsInTheDataFoldersWorkArea)
{
    const auto another = Installer::createWorkFolder();
    EXPECT_NE(another, work);
    // The folder the fixture already holds and the new one must follow the same rules, so both go
    // through the loop.
    for (const auto& folder : {work, another})
    {
        EXPECT_TRUE(folder.isDirectory());
        EXPECT_EQ(folder.getParentDirectory(), dataDir.getChildFile("work"));
        // A UUID has 128 bits and a hex digit holds 4, which gives 32 characters without dashes.
        // The check after this one also rules out capital letters.
        EXPECT_EQ(folder.getFileName().length(), 32);
        EXPECT_TRUE(folder.getFileName().containsOnly("0123456789abcdef"));
    }
}

TEST_F(PlanApplication, ReplacesRemovesAndInstallsThenDeletesTheBackups)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    bundleAt(dest("app/A Old.app"), "older app");
    const auto newTree = treeOf(bundleAt(staged.getChildFile("A.vst3"), "new"));
    const auto appTree = treeOf(bundleAt(staged.getChildFile("A.app"), "app"));

    // A remove step has no source, so that argument stays empty.
    plan.steps.add(step("remove", {}, dest("app/A Old.app")));
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
    // This test never creates app/sub, so the install step has to make the missing parent folder
    // itself.
    plan.steps.add(step("install", staged.getChildFile("A.app"), dest("app/sub/A.app")));

    const auto result = Installer::applyPlan(plan, false);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_FALSE(dest("app/A Old.app").exists());
    EXPECT_EQ(treeOf(dest("vst3/A.vst3")), newTree);
    EXPECT_EQ(treeOf(dest("app/sub/A.app")), appTree);
    EXPECT_FALSE(staged.getChildFile("A.vst3").exists());
    EXPECT_FALSE(plan.backupDir.exists());
    // The journal and the lock belong to a running plan; neither may outlive one that has
    // finished.
    EXPECT_FALSE(work.getChildFile("plan.journal").exists());
    EXPECT_FALSE(work.getChildFile("plan.lock").exists());
}

TEST_F(PlanApplication, NumbersBackupsInsideLocalSoThatEqualNamesNeverCollide)
{
    // The plan hands each backup on to a place where the test can look at it: that proves where
    // and under which name it was kept while the plan ran.
    const auto first = treeOf(bundleAt(dest("vst3/A.vst3"), "first"));
    const auto second = treeOf(bundleAt(dest("vst3/Sub/A.vst3"), "second"));
    bundleAt(staged.getChildFile("A.vst3"), "new");
    bundleAt(staged.getChildFile("Sub/A.vst3"), "new too");
    const auto local = plan.backupDir.getChildFile("local");

    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
    plan.steps.add(step("install", staged.getChildFile("Sub/A.vst3"), dest("vst3/Sub/A.vst3")));
    // Steps 1 and 2 each push an old A.vst3 out of the way, giving local/1-A.vst3 and
    // local/2-A.vst3. Steps 3 and 4 use those paths as their sources, so they succeed only if the
    // backups are there under exactly these names by then.
    plan.steps.add(step("install", local.getChildFile("1-A.vst3"), dest("clap/seen1")));
    plan.steps.add(step("install", local.getChildFile("2-A.vst3"), dest("clap/seen2")));

    const auto result = Installer::runPlan(plan);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(treeOf(dest("clap/seen1")), first);
    EXPECT_EQ(treeOf(dest("clap/seen2")), second);
    EXPECT_FALSE(plan.backupDir.getChildFile("local").exists());
}

TEST_F(PlanApplication, ThirdStepFailureUndoesItsOwnBackupThenTheSecondThenTheFirst)
{
    // Every step works on the same target, so only the reverse order gives back the original: undoing
    // the first step before the second would leave the first step's item in place.
    const auto target = dest("vst3/A.vst3");
    const auto original = treeOf(bundleAt(target, "original"));
    bundleAt(staged.getChildFile("one/A.vst3"), "one");
    bundleAt(staged.getChildFile("two/A.vst3"), "two");

    // Step 1 backs up "original" and puts "one" in place; step 2 backs up "one" and puts "two" in
    // place. Step 3 has already moved "two" aside when its source turns out to be missing. Going
    // back therefore restores "two", then "one", then "original".
    plan.steps.add(step("install", staged.getChildFile("one/A.vst3"), target));
    plan.steps.add(step("install", staged.getChildFile("two/A.vst3"), target));
    plan.steps.add(step("install", staged.getChildFile("missing/A.vst3"), target));

    const auto result = Installer::applyPlan(plan, false);
    // The message names the target, not the staged item that is missing.
    EXPECT_EQ(result.getErrorMessage(), "Couldn't install to " + target.getFullPathName() + ".");
    EXPECT_EQ(treeOf(target), original);
    EXPECT_FALSE(plan.backupDir.exists());
}

TEST_F(PlanApplication, RemovingWhatIsNotThereIsNoErrorAndMakesNoBackupFolder)
{
    plan.steps.add(step("remove", {}, dest("vst3/Never.vst3")));
    const auto result = Installer::applyPlan(plan, false);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    // The backup folder is made when there is something to put in it, so a step that finds nothing
    // leaves no empty folder behind.
    EXPECT_FALSE(plan.backupDir.exists());
}

TEST_F(PlanApplication, DanglingLinkAtTheTargetIsBackedUpAndRestoredNotFollowed)
{
    const auto target = dest("vst3/A.vst3");
    target.getParentDirectory().createDirectory();
    // An existence check that follows links reports nothing here, because /nowhere/A.vst3 does not
    // exist. The link itself still has to count as an item that needs a backup, or the undo could
    // not bring it back.
    ASSERT_EQ(symlink("/nowhere/A.vst3", target.getFullPathName().toRawUTF8()), 0);
    bundleAt(staged.getChildFile("A.vst3"), "new");
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), target));
    // The missing source makes this step fail after the link has been replaced, which forces the
    // undo.
    plan.steps.add(step("install", staged.getChildFile("missing"), dest("clap/B.clap")));

    EXPECT_TRUE(Installer::applyPlan(plan, false).failed());
    EXPECT_TRUE(target.isSymbolicLink());
    EXPECT_EQ(File("/nowhere").exists(), false);
    // This compares the text stored in the link, so a link rewritten to some other path would fail
    // even if it were still dangling.
    EXPECT_EQ(target.getNativeLinkedTarget(), "/nowhere/A.vst3");
}

// The failing step always comes second, after an install that works, so each case also proves that
// a finished step is undone.
TEST_F(PlanApplication, EachFailingStepNamesItsCauseAndLeavesEverythingAsBefore)
{
    struct Case
    {
        const char* what;
        InstallPlan::Step failing;
        String message;
    };
    // A plain file sits where the folder au would go, so au/B.vst3 can have no parent folder. The
    // expected message names au, the folder that could not be made, rather than the item.
    const auto blocker = dest("au");
    writeText(blocker, "a file where a folder should be");
    const Case cases[] = {
        {"parent folder cannot be made",
         step("install", staged.getChildFile("B.vst3"), blocker.getChildFile("B.vst3")),
         "Couldn't create " + blocker.getFullPathName() + "."},
        {"staged item missing", step("install", staged.getChildFile("missing.vst3"), dest("clap/C.clap")),
         "Couldn't install to " + dest("clap/C.clap").getFullPathName() + "."},
        {"unknown action over an existing item",
         step("copy", staged.getChildFile("B.vst3"), dest("app/Keep.app")), "Unknown install step."},
    };

    for (const auto& c : cases)
    {
        // Installing uses up staged items, so each case lays out its own set and takes its
        // snapshot afterwards.
        bundleAt(dest("vst3/A.vst3"), "old");
        bundleAt(dest("app/Keep.app"), "keep");
        bundleAt(staged.getChildFile("A.vst3"), "new");
        bundleAt(staged.getChildFile("B.vst3"), "b");
        const auto before = destinations();

        // Working on a copy keeps the steps of one case out of the next. The copy still has the
        // same backupDir, which is why the check below can ask the original plan.
        InstallPlan failing = plan;
        failing.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
        failing.steps.add(c.failing);
        const auto result = Installer::applyPlan(failing, false);
        EXPECT_EQ(result.getErrorMessage(), c.message) << c.what;
        EXPECT_EQ(destinations(), before) << c.what;
        EXPECT_FALSE(plan.backupDir.exists()) << c.what;
    }
}

TEST_F(PlanApplication, UnwritableFoldersGiveTheirOwnMessages)
{
    const auto locked = dest("locked");
    bundleAt(locked.getChildFile("A.vst3"), "locked old");
    bundleAt(dest("vst3/Free.vst3"), "free old");
    bundleAt(staged.getChildFile("A.vst3"), "new");
    bundleAt(staged.getChildFile("Free.vst3"), "free new");
    const auto before = destinations();

    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.readOnly(locked);

            // The whole plan is refused before anything moves.
            InstallPlan both = plan;
            // The step that could succeed comes first. If the refusal came only on reaching the
            // locked folder, Free.vst3 would already have been touched.
            both.steps.add(step("install", staged.getChildFile("Free.vst3"), dest("vst3/Free.vst3")));
            both.steps.add(step("install", staged.getChildFile("A.vst3"), locked.getChildFile("A.vst3")));
            EXPECT_EQ(Installer::runPlan(both).getErrorMessage(),
                      "Lumaret can't write to " + locked.getFullPathName() + ".");
            EXPECT_EQ(destinations(), before);

            // Applied anyway: the old item can be copied out but not deleted, so it is not replaced.
            InstallPlan replace = plan;
            // Calling applyPlan directly gets past the early refusal, so the first step really
            // replaces Free.vst3 and must be undone when the second one fails.
            replace.steps.add(step("install", staged.getChildFile("Free.vst3"), dest("vst3/Free.vst3")));
            replace.steps.add(step("install", staged.getChildFile("A.vst3"), locked.getChildFile("A.vst3")));
            EXPECT_EQ(Installer::applyPlan(replace, false).getErrorMessage(),
                      "Couldn't replace " + locked.getChildFile("A.vst3").getFullPathName() +
                          ". Close any app or DAW using it and try again.");
            EXPECT_EQ(destinations(), before);
            EXPECT_FALSE(plan.backupDir.exists());

            InstallPlan shortcut = plan;
            shortcut.steps.add(step("shortcut", dest("app/A.app"), locked.getChildFile("A.lnk")));
            EXPECT_EQ(Installer::applyPlan(shortcut, false).getErrorMessage(),
                      "Couldn't create the Start menu shortcut.");
            EXPECT_EQ(destinations(), before);
        });
}

TEST_F(PlanApplication, ItemThatCannotBeMovedNorCopiedToTheBackupFolderIsNotReplaced)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    bundleAt(staged.getChildFile("A.vst3"), "new");
    const auto before = destinations();
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));

    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // The folder has to exist before it can be made read-only.
            plan.backupDir.createDirectory();
            mounts.readOnly(plan.backupDir); // nothing can be moved or copied into it
            EXPECT_EQ(Installer::applyPlan(plan, false).getErrorMessage(),
                      "Couldn't replace " + dest("vst3/A.vst3").getFullPathName() +
                          ". Close any app or DAW using it and try again.");
        });
    // With no backup possible, the old item must stay where it is: deleting it would leave nothing
    // to restore.
    EXPECT_EQ(destinations(), before);
}

TEST_F(PlanApplication, ShortcutHoldsTheFullPathAsPlainText)
{
    const auto shortcut = dest("menu/A.lnk");
    writeText(shortcut, "an older shortcut");
    // The app is never created here; the step writes its path without needing the target to exist.
    plan.steps.add(step("shortcut", dest("app/A Ä.app"), shortcut));

    ASSERT_TRUE(Installer::applyPlan(plan, false).wasOk());
    const auto expected = dest("app/A Ä.app").getFullPathName().toStdString();
    const auto bytes = bytesOf(shortcut);
    EXPECT_EQ(bytes.toString().toStdString(), expected); // UTF-8, no byte-order mark, nothing else
    // Both sizes count bytes, and Ä takes two of them in UTF-8. The size check also catches
    // trailing bytes that the conversion to text could drop.
    EXPECT_EQ(bytes.getSize(), expected.size());
}

TEST_F(PlanApplication, CopiesAcrossFileSystemsKeepLinksAndExecutableBits)
{
    // With the work folder on a file system of its own every move fails and the copies take over.
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.separateFileSystem(lumaretData);
            // A mount hides what was in the folder before, so the work folder is created again and
            // the staged and backup paths are pointed into it. Keeping the old paths would name
            // folders that can no longer be seen.
            work = Installer::createWorkFolder();
            staged = work.getChildFile("staged");
            plan.backupDir = work.getChildFile("backup");

            const auto old = treeOf(bundleAt(dest("vst3/A.vst3"), "old"));
            const auto fresh = treeOf(bundleAt(staged.getChildFile("A.vst3"), "new"));
            // These guard the test itself: without a working and a dangling link in the bundle,
            // equal trees would say nothing about links being kept.
            ASSERT_TRUE(fresh.contains("Contents/Current link -> Resources"));
            ASSERT_TRUE(fresh.contains("Contents/Gone link -> /nowhere/at/all"));

            InstallPlan failing = plan;
            failing.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
            // The failure sends the old bundle through two copies, out to the backup and back
            // again, and it must come back unchanged.
            failing.steps.add(step("install", staged.getChildFile("missing"), dest("clap/B.clap")));
            EXPECT_TRUE(Installer::applyPlan(failing, false).failed());
            EXPECT_EQ(treeOf(dest("vst3/A.vst3")), old);
            EXPECT_FALSE(dest("clap/B.clap").exists());

            // The failed plan may have used up the staged bundle, so it is laid out again with the
            // same content, which keeps the earlier snapshot valid for the comparison.
            bundleAt(staged.getChildFile("A.vst3"), "new");
            InstallPlan working = plan;
            working.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
            const auto result = Installer::applyPlan(working, false);
            ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ(treeOf(dest("vst3/A.vst3")), fresh);
            // A copy leaves its source behind, unlike a move, so the installer has to delete the
            // staged item itself for the result to be the same.
            EXPECT_FALSE(staged.getChildFile("A.vst3").exists());
            EXPECT_FALSE(plan.backupDir.exists());
        });
}
} // namespace
} // namespace lumaret::test
