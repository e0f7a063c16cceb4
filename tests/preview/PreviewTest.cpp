// The preview renderer as a black box: the built manager, run against our catalogue server in a
// temporary data folder, and the file it leaves behind.

#include "core/Platform.h"
#include "core/Store.h"
#include "support/StagingFixture.h"
#include "ui/Palette.h"

namespace lumaret::test
{
namespace
{
// The constructor publishes one product with a single VST3, so the list has one row and its button
// and bar can be probed at fixed pixels. Runs within a test share dataDir, so what one process
// installs, the next one finds.
class Preview : public StagingFixture
{
protected:
    Preview()
    {
        bundle("Nova.vst3");
        publish({component("vst3", "Nova.vst3")}, "nova");
    }

    /** Runs `Lumaret --render-preview` with these arguments; returns what it printed. */
    String render(const juce::StringArray& arguments, int* exitCode = nullptr)
    {
        // Each call is a process of its own that has ended by the time this returns, so the
        // picture, log and state can be read straight away.
        juce::StringArray command{manager().getFullPathName(), "--render-preview"};
        command.addArray(arguments);
        String output;
        const int status = runProgram(command, &output, 120000);
        if (exitCode != nullptr)
            *exitCode = status;
        return output;
    }

    static File manager() { return buildDir().getChildFile("Lumaret.app/Contents/MacOS/Lumaret"); }

    static juce::Image readImage(const File& file) { return juce::ImageFileFormat::loadFrom(file); }

    // Allows each channel to be off by up to 3, so a channel of 100 in the palette matches 97 to
    // 103. Alpha is not compared.
    static bool isAccent(juce::Colour c)
    {
        return std::abs(c.getRed() - palette::accent.getRed()) < 4 &&
               std::abs(c.getGreen() - palette::accent.getGreen()) < 4 &&
               std::abs(c.getBlue() - palette::accent.getBlue()) < 4;
    }

    File out = temp / "out.png";
    // The base class has made the server before this member is set. The manager started later
    // inherits the variable and so reads the test's catalogue.
    ScopedEnv address{"LUMARET_API_URL", server->baseUrl()};
};

TEST_F(Preview, WritesTheListAfterItsFirstRefresh)
{
    int status = -1;
    EXPECT_EQ(render({out.getFullPathName()}, &status), "");
    EXPECT_EQ(status, 0);
    const auto image = readImage(out);
    ASSERT_TRUE(image.isValid());
    // The picture has two pixels to a layout unit (680 by 560 units), hence the factor 2 in the
    // coordinates. The button is probed at 2 * 525 = 1050 across and 2 * 121 = 242 down.
    EXPECT_EQ(image.getWidth(), 1360);
    EXPECT_EQ(image.getHeight(), 1120);
    // The first row's "Install" button, right of the text, is filled with the accent.
    EXPECT_TRUE(isAccent(image.getPixelAt(2 * (32 + 616 - 38 - 85), 2 * (76 + 45))));
    // The renderer logs like the other modes.
    const auto logged = readText(dataDir.getChildFile("Logs/Lumaret.log"));
    EXPECT_TRUE(logged.contains(" started as preview renderer: " + out.getFullPathName())) << logged;
    // Matched only up to the duration, which differs from run to run.
    EXPECT_TRUE(logged.contains("Refresh: online, 1 products in ")) << logged;
}

TEST_F(Preview, NamesInOtherScriptsNeedNoFontOfTheSystem)
{
    // With fonts of other scripts the names are drawn in them; with none at all (a font
    // configuration that lists no font), the renderer draws what it can, as before.
    for (const char* name : {"桜リバーブ", "صدى الصحراء", "राग सिंथ", "Größenwahn 🎹"})
        publish({component("vst3", "Nova.vst3")}, String::fromUTF8(name));
    const auto noFonts = temp / "fonts.conf";
    ASSERT_TRUE(noFonts.replaceWithText("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"));
    juce::Image withFonts;
    {
        int status = -1;
        render({out.getFullPathName()}, &status);
        EXPECT_EQ(status, 0);
        withFonts = readImage(out);
        ASSERT_TRUE(withFonts.isValid());
    }
    // Set only now, so that the run above still used the system's fonts.
    ScopedEnv empty{"FONTCONFIG_FILE", noFonts.getFullPathName()};
    // Without this, the picture of the first run could pass for the second's.
    ASSERT_TRUE(out.deleteFile());
    int status = -1;
    render({out.getFullPathName()}, &status);
    EXPECT_EQ(status, 0);
    const auto without = readImage(out);
    ASSERT_TRUE(without.isValid());
    // Only the size is compared, since the glyphs may differ between the two.
    EXPECT_EQ(without.getBounds(), withFonts.getBounds());
}

TEST_F(Preview, AStagedDownloadShowsItsBarAtItsFraction)
{
    render({out.getFullPathName(), "nova", "Downloading", "0.4", "\"\""});
    const auto image = readImage(out);
    ASSERT_TRUE(image.isValid());
    const int foot = 2 * (76 + 117);
    // 616 * 0.4 is 246.4, cut to 246, so the bar ends at 2 * (32 + 246) = 556. The probes at 553
    // and 559 lie just inside and just outside that edge.
    const int barEnd = 2 * (32 + (int)(616 * 0.4));
    EXPECT_TRUE(isAccent(image.getPixelAt(2 * 32 + 2, foot)));
    EXPECT_TRUE(isAccent(image.getPixelAt(barEnd - 3, foot)));
    EXPECT_FALSE(isAccent(image.getPixelAt(barEnd + 3, foot)));
}

TEST_F(Preview, TheGuidedSetupRailFollowsItsStep)
{
    // The rail's accent reaches (index + 0.55) × 150 pixels into the overlay, 122 pixels down.
    const auto railAt = [this](const String& step, int x)
    {
        render({out.getFullPathName(), "setup", step, "_", "\"\"", "ok", "\"\"", "\"\"", "installed"});
        const auto image = readImage(out);
        return image.isValid() && isAccent(image.getPixelAt(2 * (32 + x), 2 * 122));
    };
    // Step "1" has index 0, so its accent ends at 0.55 * 150 = 82.5: 70 is inside and 200 outside.
    // Step "2" ends at 1.55 * 150 = 232.5, between 200 and 250.
    EXPECT_TRUE(railAt("1", 70));
    EXPECT_FALSE(railAt("1", 200));
    EXPECT_TRUE(railAt("2", 200));
    EXPECT_FALSE(railAt("2", 250));
}

TEST_F(Preview, InstallWaitsForTheJobAndTheRefreshAfterIt)
{
    render({out.getFullPathName(), "install", "nova"});
    // Reads the state the finished process saved, not anything held in this one.
    Store store(dataDir.getChildFile("state.json"));
    store.load();
    ASSERT_EQ(store.installed.count("nova"), 1u);
    EXPECT_EQ(store.installed["nova"].version, "1.0.0");
    EXPECT_TRUE(destination("vst3", "Nova.vst3").isDirectory());

    const auto image = readImage(out);
    ASSERT_TRUE(image.isValid());
    // Up to date: no action button and no bar.
    EXPECT_FALSE(isAccent(image.getPixelAt(2 * (32 + 616 - 38 - 85), 2 * (76 + 45))));
    // This point is 8 units from the bar's left end, so a bar past about 1.3 percent of its 616
    // units would colour it.
    EXPECT_FALSE(isAccent(image.getPixelAt(2 * 40, 2 * (76 + 117))));
}

TEST_F(Preview, RollbackPutsTheKeptVersionBackAndCheckLeavesItsVerdictOnTheRow)
{
    render({out.getFullPathName(), "install", "nova"});
    // The same bundle name is published again at 2.0.0, so the second install replaces 1.0.0 and
    // leaves a version to go back to.
    contents.deleteRecursively();
    bundle("Nova.vst3", "2.0.0");
    publish({component("vst3", "Nova.vst3")}, "nova", "2.0.0");
    render({out.getFullPathName(), "install", "nova"});
    // The rollback proves something only if 2.0.0 was really in place before it.
    ASSERT_EQ(platform::versionOnDisk(destination("vst3", "Nova.vst3")), "2.0.0");

    render({out.getFullPathName(), "rollback", "nova"});
    Store store(dataDir.getChildFile("state.json"));
    store.load();
    EXPECT_EQ(store.installed["nova"].version, "1.0.0");
    EXPECT_EQ(platform::versionOnDisk(destination("vst3", "Nova.vst3")), "1.0.0");
    auto image = readImage(out);
    ASSERT_TRUE(image.isValid());
    // Rolled back below the release: "Update" is offered.
    EXPECT_TRUE(isAccent(image.getPixelAt(2 * (32 + 616 - 38 - 85), 2 * (76 + 45))));

    // Intact: nothing to offer. Damaged: "Repair".
    render({out.getFullPathName(), "install", "nova"});
    // The install above has brought 2.0.0 back, so no update is due. An accent button after the
    // damage below therefore comes from the check's verdict.
    render({out.getFullPathName(), "check", "nova"});
    image = readImage(out);
    ASSERT_TRUE(image.isValid());
    EXPECT_FALSE(isAccent(image.getPixelAt(2 * (32 + 616 - 38 - 85), 2 * (76 + 45))));
    ASSERT_TRUE(destination("vst3", "Nova.vst3").deleteRecursively());
    render({out.getFullPathName(), "check", "nova"});
    image = readImage(out);
    ASSERT_TRUE(image.isValid());
    EXPECT_TRUE(isAccent(image.getPixelAt(2 * (32 + 616 - 38 - 85), 2 * (76 + 45))));
    EXPECT_FALSE(destination("vst3", "Nova.vst3").exists()) << "a check repairs nothing by itself";
}

TEST_F(Preview, FormatsChooseTheKindsForThatRunOnly)
{
    const auto installOffered = [this](const juce::StringArray& kinds)
    {
        juce::StringArray arguments{out.getFullPathName(), "formats"};
        arguments.addArray(kinds);
        render(arguments);
        const auto image = readImage(out);
        return image.isValid() && isAccent(image.getPixelAt(2 * (32 + 616 - 38 - 85), 2 * (76 + 45)));
    };
    EXPECT_FALSE(installOffered({"au", "clap"})) << "nova has only a VST3";
    EXPECT_TRUE(installOffered({"vst3"}));
    // A saved choice would carry over to later runs, so neither run may leave a settings file.
    EXPECT_FALSE(dataDir.getChildFile("settings.json").exists());
}

TEST_F(Preview, SelfUpdateSaysWhenNoUpdateIsOffered)
{
    // With "selfupdate" the first argument names a text file that receives the outcome, and no
    // picture is written.
    const auto text = temp / "result.txt";
    EXPECT_EQ(render({text.getFullPathName(), "selfupdate"}), "");
    EXPECT_EQ(readText(text), "no update offered");
    EXPECT_FALSE(readImage(text).isValid());
}

TEST_F(Preview, SelfUpdateWritesWhyThisCopyCantReplaceItself)
{
    // A newer manager on offer, and a copy of the manager that is no app bundle.
    writeText(catalogue.getChildFile("app/Lumaret.zip"), "not really a package");
    auto document = juce::JSON::parse(catalogue.getChildFile("catalogue.json"));
    auto* app = new juce::DynamicObject();
    app->setProperty("mac/arm64", juce::JSON::parse(R"({"version": "9.0.0", "package": "app/Lumaret.zip"})"));
    // The var takes over the new object, and document shares the object changed here, so the text
    // written next includes the offer.
    document.getDynamicObject()->setProperty("app", var(app));
    writeText(catalogue.getChildFile("catalogue.json"), juce::JSON::toString(document));

    const auto loose = temp / "loose/Lumaret";
    loose.getParentDirectory().createDirectory();
    ASSERT_TRUE(manager().copyFileTo(loose));
    ASSERT_TRUE(loose.setExecutePermission(true));
    const auto text = temp / "result.txt";
    String output;
    // Calls runProgram directly because render() starts the manager inside its bundle, where this
    // message would not arise. The path is passed with quote characters around it.
    runProgram(
        {loose.getFullPathName(), "--render-preview", "\"" + text.getFullPathName() + "\"", "selfupdate"},
        &output, 120000);
    EXPECT_EQ(output, "");
    EXPECT_EQ(readText(text), "This copy of Lumaret isn't an app bundle.");
}

TEST_F(Preview, AnOutputThatCantBeWrittenGivesNothingAndNoNoise)
{
    const auto nowhere = temp / "missing/folder/out.png";
    int status = -1;
    EXPECT_EQ(render({nowhere.getFullPathName()}, &status), "");
    // Failing to write the picture still counts as a normal end: exit code 0 and no output.
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(nowhere.exists());
    EXPECT_EQ(render({(temp / "missing/result.txt").getFullPathName(), "selfupdate"}), "");
    // Checked after both runs: neither the picture nor the text result may create its missing
    // parent folder.
    EXPECT_FALSE((temp / "missing").exists());
}
} // namespace
} // namespace lumaret::test
