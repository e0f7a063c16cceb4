/*
 * Runs the helper program on plan files and checks three things: its exit code, the text of its
 * result file and the folders it could have touched. A test stages bundles, adds steps to the
 * fixture's plan and calls apply, which turns the plan into JSON for applyText; that writes the
 * file, runs the helper and reads the answer back. Documents that are malformed or hostile go to
 * applyText as raw text. An applied plan gives 0 and an empty result, a refused or failed one
 * gives 1 and a message. Tests of refusals take a snapshot of the folder trees first and compare
 * it afterwards.
 */
#include "PlanFixture.h"

namespace lumaret::test
{
namespace
{
/** The real program in helper mode, on plan files in a folder whose name holds spaces. */
class HelperMode : public PlanWorkFixture
{
protected:
    // The file in outside gives treeOf something to record, so a helper that strayed there and
    // changed or deleted it would show up in everything().
    HelperMode()
    {
        plans = temp / "my plans";
        plans.createDirectory();
        outside = temp / "outside";
        writeText(outside.getChildFile("keep.txt"), "not for the helper");
    }

    /** Everything the helper could touch, to show that a refused plan changed nothing. */
    String everything() const
    {
        // The separators keep the three listings apart, so an item that moved from one area to
        // another can't give the same text.
        return destinations() + "\n--\n" + treeOf(outside) + "\n--\n" + treeOf(work);
    }

    /** Runs the helper on a plan document given as text; returns the exit code and the result. */
    std::pair<int, String> applyText(const String& document, const String& name = "plan 1.json")
    {
        // The default name holds a space, as its folder does, so a path that was split on its way
        // to the helper would fail in nearly all tests here.
        const auto planFile = plans.getChildFile(name);
        EXPECT_TRUE(planFile.replaceWithText(document));
        const auto end = runHelper(planFile);
        // A helper killed by a signal has no exit code of its own, so this is checked before the
        // code is used.
        EXPECT_TRUE(end.exited) << "signal " << end.signal;
        // Replaces the extension instead of adding to it: "plan 1.json" is answered in "plan
        // 1.json.result".
        const auto result = planFile.withFileExtension(".json.result");
        // A missing file would load as an empty string, which is also the answer for success; only
        // this check tells the two apart.
        EXPECT_TRUE(result.existsAsFile()) << result.getFullPathName();
        return {end.exitCode, result.loadFileAsString()};
    }

    // Goes through the plan's own JSON form, so the helper reads what the plan class writes.
    std::pair<int, String> apply(const InstallPlan& p) { return applyText(juce::JSON::toString(p.toVar())); }

    File plans, outside;
};

TEST_F(HelperMode, AppliesAPlanAndAnswersWithAnEmptyResultFile)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    const auto fresh = treeOf(bundleAt(staged.getChildFile("A.vst3"), "new"));
    bundleAt(dest("app/A Old.app"), "old app");
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
    plan.steps.add(step("remove", {}, dest("app/A Old.app")));
    // A stale answer under the same name must be replaced; if it stayed, whoever reads the file
    // would take it for the outcome of this run.
    writeText(plans.getChildFile("plan 1.json.result"), "an earlier answer");

    const auto [code, result] = apply(plan);
    EXPECT_EQ(code, 0);
    // The size is read from the disk, so even a lone line break in the answer would fail.
    EXPECT_EQ(plans.getChildFile("plan 1.json.result").getSize(), 0) << result;
    EXPECT_EQ(treeOf(dest("vst3/A.vst3")), fresh);
    EXPECT_FALSE(dest("app/A Old.app").exists());
    // Once the plan is applied, the displaced bundles in the backup folder are no longer needed,
    // and the folder goes too.
    EXPECT_FALSE(plan.backupDir.exists());
}

TEST_F(HelperMode, PlanFromAWorkFolderNobodyHoldsIsApplied)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    const auto fresh = treeOf(bundleAt(staged.getChildFile("A.vst3"), "new"));
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
    // Its maker has gone: the manager that waited for the helper died, or the plan is applied by hand.
    Installer::releaseWorkFolder(work);

    const auto [code, result] = apply(plan);
    EXPECT_EQ(code, 0) << result;
    EXPECT_EQ(treeOf(dest("vst3/A.vst3")), fresh);
    EXPECT_FALSE(plan.backupDir.exists());
}

TEST_F(HelperMode, PlanWhoseStagedItemsAreGoneSaysSoAndChangesNothing)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    bundleAt(staged.getChildFile("A.vst3"), "new");
    // The removal comes first on purpose. A helper that noticed the missing source only on
    // reaching the install step would already have taken the old bundle away.
    plan.steps.add(step("remove", {}, dest("vst3/A.vst3")));
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), dest("vst3/A.vst3")));
    // Takes the staged bundle away with the work folder, after the plan was filled in but before
    // the helper reads it.
    Installer::removeWorkFolder(work);
    // Only the destinations are compared, since the work folder is already gone.
    const auto before = destinations();

    const auto [code, result] = apply(plan);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(result, "The items to install are gone from " + staged.getFullPathName() +
                          ", so nothing was changed. Try the install again.");
    EXPECT_EQ(destinations(), before);
}

TEST_F(HelperMode, FailureWritesTheMessageAsUtf8WithCrLfAndExitsWithOne)
{
    // A line break in the path shows the line endings; the letter Ä shows the encoding.
    const auto strange = outside.getChildFile(String::fromUTF8("Ä\nB.vst3"));
    // The target lies outside the plug-in folders, so the refusal quotes the path and carries both
    // characters into the message.
    plan.steps.add(step("remove", {}, strange));

    const auto [code, result] = apply(plan);
    EXPECT_EQ(code, 1);
    const auto expected = ("Refused: " + outside.getFullPathName() + String::fromUTF8("/Ä\r\nB.vst3") +
                           " is outside the plug-in folders.")
                              .toStdString();
    // Compares raw bytes, so no decoding can hide a wrong encoding or line ending. The single \n
    // of the path must arrive as \r\n, and nothing may follow the final full stop.
    const auto bytes = bytesOf(plans.getChildFile("plan 1.json.result"));
    EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), expected);
}

TEST_F(HelperMode, PlanFileWithoutExtensionAnswersInItsNamePlusJsonResult)
{
    const auto planFile = plans.getChildFile("plan");
    // The plan has no steps, so there is nothing to apply and the exit code is 0.
    ASSERT_TRUE(planFile.replaceWithText(juce::JSON::toString(plan.toVar())));
    EXPECT_EQ(runHelper(planFile).exitCode, 0);
    EXPECT_TRUE(plans.getChildFile("plan.json.result").existsAsFile());

    // "plan.txt" loses its extension and is answered in "plan.json.result", the same file that
    // "plan" used. The second answer replaces the empty first one. "{}" names no backup folder,
    // hence the refusal.
    const auto other = plans.getChildFile("plan.txt");
    ASSERT_TRUE(other.replaceWithText("{}"));
    EXPECT_EQ(runHelper(other).exitCode, 1);
    EXPECT_EQ(plans.getChildFile("plan.json.result").loadFileAsString(),
              "Refused: unexpected backup folder.");
}

TEST_F(HelperMode, PlanWithoutStepsButWithABackupFolderInTheWorkAreaChangesNothing)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    const auto before = everything();
    // The document has no "steps" entry at all. That counts as a plan with nothing to do, because
    // its backup folder is acceptable; without the backup folder it would be refused.
    const auto [code, result] =
        applyText("{\"backupDir\": " + juce::JSON::toString(plan.backupDir.getFullPathName()) + "}");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(result, "");
    EXPECT_EQ(everything(), before);
}

TEST_F(HelperMode, UnreadablePlansAreRefusedForTheirBackupFolder)
{
    // The last document is valid JSON with a step whose target is outside the plug-in folders. It
    // still gets the message about the backup folder, which shows that this check comes before
    // those of the steps.
    const String documents[] = {"", "this is not json", "[]",
                                R"({"steps": [{"action": "remove", "from": "", "to": "/tmp/x"}]})"};
    for (const auto& document : documents)
    {
        const auto [code, result] = applyText(document);
        EXPECT_EQ(code, 1) << document;
        EXPECT_EQ(result, "Refused: unexpected backup folder.") << document;
    }

    // Calls runHelper directly, because applyText would create the plan file. A plan that can't be
    // read must still leave an answer beside where it should have been.
    const auto missing = plans.getChildFile("missing.json");
    EXPECT_EQ(runHelper(missing).exitCode, 1);
    EXPECT_EQ(plans.getChildFile("missing.json.result").loadFileAsString(),
              "Refused: unexpected backup folder.");
}

TEST_F(HelperMode, HostilePlansAreRefusedBeforeAnythingChanges)
{
    bundleAt(dest("vst3/A.vst3"), "old");
    bundleAt(staged.getChildFile("A.vst3"), "new");
    bundleAt(outside.getChildFile("X.vst3"), "outside");
    dest("vst3").createDirectory();
    ASSERT_EQ(
        symlink(outside.getFullPathName().toRawUTF8(), dest("vst3/escape").getFullPathName().toRawUTF8()), 0);
    // The link's target doesn't exist, so a check that only resolves links to existing places
    // could take the path for an ordinary one inside vst3.
    ASSERT_EQ(symlink("/nonexistent/place", dest("vst3/dangling").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(symlink(outside.getFullPathName().toRawUTF8(),
                      work.getChildFile("escape").getFullPathName().toRawUTF8()),
              0);
    // A folder whose name only begins like the install root's: not a plug-in folder.
    const File besideRoot(installRoot.getFullPathName() + "x");
    bundleAt(besideRoot.getChildFile("vst3/X.vst3"), "beside");
    const auto stagedA = staged.getChildFile("A.vst3").getFullPathName();
    const auto backup = plan.backupDir.getFullPathName();
    // The path is the step's target even where the source is at fault, so the source cases below
    // also expect the destination in their message.
    const auto notAdmitted = [](const String& path)
    { return "Refused: " + path + " is outside the plug-in folders."; };

    // The paths are plain strings, not File objects, so relative paths and ".." reach the helper
    // as written. The field named what only labels failures.
    struct Case
    {
        const char* what;
        String action, from, to, backupDir, message;
    };
    // A relative target is reported as an empty path. One that climbs is reported resolved: from
    // installRoot/vst3, the first ".." leads to installRoot, the second to its parent, and
    // "outside" from there gives outside/Y.vst3. Targets behind links are reported as written,
    // with the link's name still in them.
    const Case cases[] = {
        {"relative target", "install", stagedA, "vst3/A.vst3", backup, notAdmitted("")},
        {"relative source", "install", "staged/A.vst3", dest("vst3/A.vst3").getFullPathName(), backup,
         notAdmitted(dest("vst3/A.vst3").getFullPathName())},
        {"target climbing out", "install", stagedA,
         installRoot.getFullPathName() + "/vst3/../../outside/Y.vst3", backup,
         notAdmitted(outside.getChildFile("Y.vst3").getFullPathName())},
        {"target through a link", "install", stagedA, dest("vst3/escape/X.vst3").getFullPathName(), backup,
         notAdmitted(dest("vst3/escape/X.vst3").getFullPathName())},
        {"target through a dangling link", "install", stagedA, dest("vst3/dangling/X.vst3").getFullPathName(),
         backup, notAdmitted(dest("vst3/dangling/X.vst3").getFullPathName())},
        {"target is a plug-in folder root", "remove", "", installRoot.getFullPathName(), backup,
         notAdmitted(installRoot.getFullPathName())},
        {"target outside", "remove", "", outside.getChildFile("X.vst3").getFullPathName(), backup,
         notAdmitted(outside.getChildFile("X.vst3").getFullPathName())},
        {"target beside the install root", "install", stagedA, besideRoot.getFullPathName() + "/vst3/A.vst3",
         backup, notAdmitted(besideRoot.getFullPathName() + "/vst3/A.vst3")},
        {"removal beside the install root", "remove", "", besideRoot.getFullPathName() + "/vst3/X.vst3",
         backup, notAdmitted(besideRoot.getFullPathName() + "/vst3/X.vst3")},
        {"source outside the work area", "install", outside.getChildFile("X.vst3").getFullPathName(),
         dest("vst3/A.vst3").getFullPathName(), backup, notAdmitted(dest("vst3/A.vst3").getFullPathName())},
        {"source through a link out of the work area", "install",
         work.getChildFile("escape/X.vst3").getFullPathName(), dest("vst3/A.vst3").getFullPathName(), backup,
         notAdmitted(dest("vst3/A.vst3").getFullPathName())},
        {"source climbing out of the work area", "install",
         work.getFullPathName() + "/../../../outside/X.vst3", dest("vst3/A.vst3").getFullPathName(), backup,
         notAdmitted(dest("vst3/A.vst3").getFullPathName())},
        {"backup folder outside", "install", stagedA, dest("vst3/A.vst3").getFullPathName(),
         outside.getChildFile("backup").getFullPathName(), "Refused: unexpected backup folder."},
        {"backup folder through a link", "install", stagedA, dest("vst3/A.vst3").getFullPathName(),
         work.getChildFile("escape/backup").getFullPathName(), "Refused: unexpected backup folder."},
        {"shortcut", "shortcut", stagedA, dest("vst3/A.lnk").getFullPathName(), backup,
         "Refused: unexpected step."},
        {"other action", "copy", stagedA, dest("vst3/A.vst3").getFullPathName(), backup,
         "Refused: unexpected step."},
    };

    // The folder beside the install root isn't part of everything(), so its tree is added by hand.
    // One snapshot serves all cases, because each must leave the folders as it found them.
    const auto before = everything() + treeOf(besideRoot);
    for (const auto& c : cases)
    {
        // A harmless first step shows that the refusal comes before anything is applied.
        const auto document = "{\"steps\": [{\"action\": \"remove\", \"from\": \"\", \"to\": " +
                              juce::JSON::toString(dest("vst3/A.vst3").getFullPathName()) +
                              "}, {\"action\": " + juce::JSON::toString(c.action) +
                              ", \"from\": " + juce::JSON::toString(c.from) +
                              ", \"to\": " + juce::JSON::toString(c.to) +
                              "}], \"backupDir\": " + juce::JSON::toString(c.backupDir) + "}";
        // Each string went through JSON::toString, which adds the quotes and escapes, so odd
        // characters in a path can't break the document.
        const auto [code, result] = applyText(document);
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_EQ(result, c.message) << c.what;
        // If the first step had been applied, vst3/A.vst3 would be missing from this text.
        EXPECT_EQ(everything() + treeOf(besideRoot), before) << c.what;
    }
}

TEST_F(HelperMode, FoldersBesideTheDefaultPlugInFoldersAreRefused)
{
    // The real folders, in a home of the test's own: names that only begin like theirs are others.
    const auto home = temp / "home";
    // The variables are changed before the helper is started, so that it looks for the default
    // plug-in folders under this home and not under the real one.
    ScopedEnv homeEnv("HOME", home.getFullPathName());
    ScopedEnv noRoot("LUMARET_INSTALL_ROOT", std::nullopt);
    const auto plugIns = home.getChildFile("Library/Audio/Plug-Ins");
    bundleAt(plugIns.getChildFile("VST3/A.vst3"), "installed");
    bundleAt(plugIns.getChildFile("VST3-other/X.vst3"), "beside");
    bundleAt(home.getChildFile("Applications Old/X.app"), "beside");
    bundleAt(staged.getChildFile("A.vst3"), "new");
    const auto before = treeOf(home) + "\n--\n" + treeOf(work);

    // Two of the five targets exist, VST3-other/X.vst3 and Applications Old/X.app; the other three
    // don't, and neither do the folders CLAPx and Components.old.
    const File targets[] = {plugIns.getChildFile("VST3-other/X.vst3"),
                            plugIns.getChildFile("VST3-other/A.vst3"), plugIns.getChildFile("CLAPx/A.clap"),
                            plugIns.getChildFile("Components.old/A.component"),
                            home.getChildFile("Applications Old/X.app")};
    for (const auto& target : targets)
    {
        // The first step is admitted, so the refusal is the second's and comes before any change.
        InstallPlan p;
        p.backupDir = plan.backupDir;
        p.steps.add(step("remove", {}, plugIns.getChildFile("VST3/A.vst3")));
        // Targets that exist are removed and the others are installed, so both actions are tried
        // on folders of this kind. A removal has no source, hence the empty File.
        p.steps.add(step(target.exists() ? "remove" : "install",
                         target.exists() ? File() : staged.getChildFile("A.vst3"), target));
        const auto [code, result] = apply(p);
        EXPECT_EQ(code, 1) << target.getFullPathName();
        EXPECT_EQ(result, "Refused: " + target.getFullPathName() + " is outside the plug-in folders.");
        EXPECT_EQ(treeOf(home) + "\n--\n" + treeOf(work), before) << target.getFullPathName();
    }
}

TEST_F(HelperMode, WorksWithTheDefaultDataFolder)
{
    ScopedEnv home("HOME", (temp / "home").getFullPathName());
    ScopedEnv data("LUMARET_DATA_DIR", std::nullopt);
    // Must come after the two variables are set, since they decide where the work folder is made.
    const auto defaultWork = Installer::createWorkFolder();
    ASSERT_TRUE(defaultWork.getFullPathName().contains("/Lumaret/work/")) << defaultWork.getFullPathName();
    // Stops the test before it writes a bundle if the folder was made outside the temporary area,
    // for example in the user's real home.
    ASSERT_TRUE(defaultWork.isAChildOf(temp.path()));

    const auto fresh = treeOf(bundleAt(defaultWork.getChildFile("staged/A.vst3"), "new"));
    InstallPlan p;
    // The backup folder has to lie in the same default work area. The fixture's plan points to one
    // in the fixture's own data folder, so this test builds a plan of its own.
    p.backupDir = defaultWork.getChildFile("backup");
    p.steps.add(step("install", defaultWork.getChildFile("staged/A.vst3"), dest("vst3/A.vst3")));
    const auto [code, result] = apply(p);
    EXPECT_EQ(code, 0) << result;
    EXPECT_EQ(treeOf(dest("vst3/A.vst3")), fresh);
}

TEST_F(HelperMode, PlugInFoldersReachedThroughALinkAreAdmitted)
{
    // Moving the plug-in folders to another disk and linking them is common; it must keep working.
    const auto linkedRoot = temp / "linked root";
    ASSERT_EQ(symlink(installRoot.getFullPathName().toRawUTF8(), linkedRoot.getFullPathName().toRawUTF8()),
              0);
    // Here the install root itself is the link. That differs from a link inside a plug-in folder,
    // which HostilePlansAreRefusedBeforeAnythingChanges expects to be refused.
    ScopedEnv root("LUMARET_INSTALL_ROOT", linkedRoot.getFullPathName());
    const auto fresh = treeOf(bundleAt(staged.getChildFile("A.vst3"), "new"));
    plan.steps.add(step("install", staged.getChildFile("A.vst3"), linkedRoot.getChildFile("vst3/A.vst3")));

    const auto [code, result] = apply(plan);
    EXPECT_EQ(code, 0) << result;
    // The step named the target through the link, but the bundle is looked up by the real path,
    // which proves that it landed in the linked folder and didn't replace the link.
    EXPECT_EQ(treeOf(dest("vst3/A.vst3")), fresh);
}
} // namespace
} // namespace lumaret::test
