/*
 * Follows the customer's choice of plug-in formats from the file to the install: settings are
 * saved and read back, damaged files fall back to defaults, and the choice filters a release's
 * components. Lists of kinds are compared whole, so their order counts as well as their presence.
 * The last tests tell a format from the folder an item lies in.
 */
#include "core/Formats.h"
#include "core/Settings.h"

#include "support/TestSupport.h"

#include <sys/stat.h>

namespace lumaret::test
{
namespace
{
class FormatSettings : public Sandbox
{
protected:
    File file = dataDir.getChildFile("settings.json");

    // Reads the file afresh on each call, so that a check sees what reached the disk and not what
    // another Settings object still holds in memory.
    Settings loaded() const
    {
        Settings settings(file);
        settings.load();
        return settings;
    }
};

const StringArray everyKind{"vst3", "au", "clap", "aax", "vst2", "app"};

TEST_F(FormatSettings, EveryKindIsChosenWithoutAFile)
{
    EXPECT_EQ(Settings::defaultFile(), file);
    EXPECT_EQ(loaded().chosenKinds(), everyKind);
    // Loading must not write: the file first appears with save.
    EXPECT_FALSE(file.exists());
}

TEST_F(FormatSettings, ChoicesSurviveSavingAndLoading)
{
    Settings settings(file);
    settings.choose("au", false);
    // Off and on again must end as chosen, and a name that is no kind is ignored, so only au and
    // aax are missing below.
    settings.choose("vst2", false);
    settings.choose("vst2", true);
    settings.choose("aax", false);
    settings.choose("nonsense", false);
    ASSERT_TRUE(settings.save());

    EXPECT_EQ(loaded().chosenKinds(), (StringArray{"vst3", "clap", "vst2", "app"}));
    EXPECT_TRUE(loaded().isChosen("nonsense"));
    struct stat status
    {
    };
    ASSERT_EQ(stat(file.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file-type bits; what remains lets the owner alone read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(dataDir.findChildFiles(File::findFiles, false, "*.tmp").isEmpty());
}

TEST_F(FormatSettings, ADamagedFileReadsAsDefaultsAsFarAsItIsDamaged)
{
    // Only a literal false turns a kind off. "no", 0 and null leave it chosen, a "formats" that
    // isn't an object is passed over as a whole, and "surround" is no kind and changes nothing.
    const std::vector<std::pair<String, StringArray>> cases{
        {"not json {", everyKind},
        {"[1, 2]", everyKind},
        {R"({"formats": ["au"]})", everyKind},
        {R"({"formats": {"au": "no", "clap": 0, "vst3": null}})", everyKind},
        {R"({"formats": {"au": false, "aax": false, "surround": false}})", {"vst3", "clap", "vst2", "app"}},
        // A kind that a later version adds is chosen until the customer says otherwise.
        {R"({"version": 1, "formats": {"au": false}})", {"vst3", "clap", "aax", "vst2", "app"}},
    };
    for (const auto& [text, chosen] : cases)
    {
        writeText(file, text);
        EXPECT_EQ(loaded().chosenKinds(), chosen) << text;
    }
}

// A settings file that isn't one is kept before the next choice replaces it.
TEST_F(FormatSettings, ADamagedFileIsKeptBeforeItIsReplaced)
{
    // The flag tells whether the document as a whole could be used. Text that doesn't parse, a
    // top-level array and a "formats" array set it; a single bad member doesn't.
    const std::vector<std::pair<String, bool>> cases{
        {R"({"version": 1, "formats": {"au": false,)", true},
        {"[1, 2]", true},
        {R"({"formats": ["au"]})", true},
        {R"({"formats": {"au": "no"}})", false}, // one member damaged: that kind stays chosen
        {R"({"version": 1, "formats": {"au": false}})", false},
    };
    const auto copy = file.getSiblingFile("settings.json.damaged");
    for (const auto& [text, damaged] : cases)
    {
        // Without this the copy from an earlier case could pass for one made by the current case.
        copy.deleteFile();
        writeText(file, text);
        auto settings = loaded();
        EXPECT_EQ(settings.damaged, damaged) << text;
        settings.choose("aax", false);
        ASSERT_TRUE(settings.save()) << text;
        EXPECT_EQ(copy.existsAsFile() ? readText(copy) : String(), damaged ? text : String()) << text;
    }
}

TEST_F(FormatSettings, AnInstallTakesTheComponentsOfChosenKindsAndTypesThatAreNoKind)
{
    Release release;
    // aax is absent, and surround is a type that is no kind: it stays in the install whatever is
    // chosen.
    for (const auto& type : {"app", "vst3", "au", "clap", "vst2", "surround"})
    {
        Component component;
        component.type = type;
        component.source = String("Nova.") + type;
        release.components.add(component);
    }
    const auto typesOf = [](const juce::Array<Component>& components)
    {
        StringArray types;
        for (const auto& component : components)
            types.add(component.type);
        return types;
    };

    Settings settings(file);
    EXPECT_EQ(typesOf(componentsToInstall(release, settings)),
              (StringArray{"app", "vst3", "au", "clap", "vst2", "surround"}));
    settings.choose("au", false);
    settings.choose("app", false);
    EXPECT_EQ(typesOf(componentsToInstall(release, settings)),
              (StringArray{"vst3", "clap", "vst2", "surround"}));

    EXPECT_FALSE(offersOnlyUnchosenKinds(release, settings));
    Release onlyAu;
    // Index 2 is the third type added, "au", which was switched off above: nothing is left to
    // install, though the release does offer something.
    onlyAu.components.add(release.components[2]);
    EXPECT_TRUE(componentsToInstall(onlyAu, settings).isEmpty());
    EXPECT_TRUE(offersOnlyUnchosenKinds(onlyAu, settings));
    // Nothing at all is the installer's to refuse, with its own sentence.
    EXPECT_FALSE(offersOnlyUnchosenKinds(Release{}, settings));
}

TEST_F(FormatSettings, KindsHaveOneNameEachAndInstalledItemsTellTheirKind)
{
    // A type without a name of its own is shown in capitals, as with SURROUND.
    const std::vector<std::pair<String, String>> names{
        {"vst3", "VST3"}, {"au", "Audio Unit"},      {"clap", "CLAP"},        {"aax", "AAX"},
        {"vst2", "VST2"}, {"app", "Standalone app"}, {"surround", "SURROUND"}};
    for (const auto& [kind, name] : names)
        EXPECT_EQ(formats::displayName(kind), name);
    EXPECT_EQ(formats::kinds(), everyKind);

    // The first folder below the install root decides, not the extension. "vst3/Sub" still gives
    // vst3, whereas Nova.vst3 directly in the root gives nothing.
    const std::vector<std::pair<File, String>> items{
        {installRoot.getChildFile("au/Nova.component"), "au"},
        {installRoot.getChildFile("vst3/Sub/Nova.vst3"), "vst3"},
        {installRoot.getChildFile("app/Nova.app"), "app"},
        // Under the install root every type has a folder, VST2 too.
        {installRoot.getChildFile("vst2/Nova.vst"), "vst2"},
        {installRoot.getChildFile("Nova.vst3"), ""},
        {temp / "elsewhere/Nova.component", ""}};
    for (const auto& [item, kind] : items)
        EXPECT_EQ(formats::kindOf(item), kind) << item.getFullPathName();
}

TEST(FormatKinds, OutsideTheInstallRootItemsAreToldByThePlugInFolders)
{
    const ScopedEnv noRoot("LUMARET_INSTALL_ROOT", std::nullopt);
    const auto home = File::getSpecialLocation(File::userHomeDirectory);
    EXPECT_EQ(formats::kindOf(home.getChildFile("Library/Audio/Plug-Ins/Components/Nova.component")), "au");
    EXPECT_EQ(formats::kindOf(home.getChildFile("Library/Audio/Plug-Ins/VST3/Nova.vst3")), "vst3");
    EXPECT_EQ(formats::kindOf(File("/Library/Application Support/Avid/Audio/Plug-Ins/Nova.aaxplugin")),
              "aax");
    EXPECT_EQ(formats::kindOf(File("/Applications/Nova.app")), "app");
    EXPECT_EQ(formats::kindOf(home.getChildFile("Applications/Nova.app")), "app");
    // A .vst3 outside the plug-in folders has no kind, because its extension alone doesn't count.
    EXPECT_EQ(formats::kindOf(home.getChildFile("Documents/Nova.vst3")), "");
}
} // namespace
} // namespace lumaret::test
