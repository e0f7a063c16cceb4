/*
 * Checks the platform layer's answers, largely by changing environment variables and looking at
 * the paths, files and versions that come back. Each variable is overridden by a local object, so
 * the order of these declarations within a test decides which value a call sees. The write tests
 * work on real files and mounts, and the version tests run one body over a table of bundles.
 */
#include "core/Platform.h"

#include "support/PrivateMounts.h"
#include "support/TestSupport.h"

namespace lumaret
{
namespace
{
using test::ScopedEnv;
using test::writeText;

class Platform : public test::Sandbox
{
};

Component component(const char* type, const char* source)
{
    return {type, source, {}, {}};
}

TEST_F(Platform, FixedNames)
{
    EXPECT_EQ(platform::name(), "mac");
    EXPECT_EQ(platform::arch(), "arm64");
    EXPECT_EQ(platform::shortcutFolder(), File());
}

TEST_F(Platform, InstallRootPutsEveryTypeUnderItsKey)
{
    // Under an install root the type itself names the folder, so VST2 has a place here, although
    // the default table below gives it none.
    EXPECT_EQ(platform::destinationFor(component("vst3", "X.vst3")), installRoot.getChildFile("vst3/X.vst3"));
    EXPECT_EQ(platform::destinationFor(component("app", "X.app")), installRoot.getChildFile("app/X.app"));
    EXPECT_EQ(platform::destinationFor(component("vst2", "X.so")), installRoot.getChildFile("vst2/X.so"));
    EXPECT_EQ(platform::destinationRoots(), juce::Array<File>{installRoot});
}

TEST_F(Platform, DefaultDestinationsFollowTheTable)
{
    // An empty value counts as no install root, which brings the default table into play. HOME
    // then moves the user's folders into the sandbox, while the AAX folder stays system-wide.
    ScopedEnv noRoot("LUMARET_INSTALL_ROOT", String());
    ScopedEnv home("HOME", temp.path().getFullPathName());
    const auto plugIns = temp / "Library/Audio/Plug-Ins";

    EXPECT_EQ(platform::destinationFor(component("vst3", "Sub/X.vst3")),
              plugIns.getChildFile("VST3/Sub/X.vst3"));
    EXPECT_EQ(platform::destinationFor(component("au", "X.component")),
              plugIns.getChildFile("Components/X.component"));
    EXPECT_EQ(platform::destinationFor(component("clap", "X.clap")), plugIns.getChildFile("CLAP/X.clap"));
    EXPECT_EQ(platform::destinationFor(component("aax", "X.aaxplugin")),
              File("/Library/Application Support/Avid/Audio/Plug-Ins/X.aaxplugin"));
    EXPECT_EQ(platform::destinationFor(component("vst2", "X.vst")), File());
    EXPECT_EQ(platform::destinationFor(component("VST3", "X.vst3")), File()); // keys are case-sensitive

    // "/Applications" does not exist here, so its nearest ancestor "/" decides (root may write there).
    const auto app = platform::destinationFor(component("app", "X.app"));
    // The expected path depends on canWriteTo, so the test holds both for an account that may
    // write to the system folder and for one that falls back to the home folder.
    EXPECT_EQ(app, platform::canWriteTo(File("/Applications"))
                       ? File("/Applications/X.app")
                       : temp.path().getChildFile("Applications/X.app"));
}

TEST_F(Platform, DataDirectoryIsCreatedOnFirstUse)
{
    const auto wanted = temp / "not/yet/here";
    ScopedEnv data("LUMARET_DATA_DIR", wanted.getFullPathName());
    EXPECT_FALSE(wanted.exists());
    // The call itself creates the folder, together with its missing parents "not" and "not/yet".
    EXPECT_EQ(platform::dataDirectory(), wanted);
    EXPECT_TRUE(wanted.isDirectory());

    ScopedEnv empty("LUMARET_DATA_DIR", String());
    ScopedEnv home("HOME", temp.path().getFullPathName());
    EXPECT_TRUE(platform::dataDirectory().getFullPathName().endsWith("/Application Support/Lumaret"));
}

TEST_F(Platform, ApiBaseUrlDropsTrailingSlashes)
{
    ScopedEnv url("LUMARET_API_URL", String("http://127.0.0.1:8080//"));
    EXPECT_EQ(platform::apiBaseUrl(), "http://127.0.0.1:8080");
    ScopedEnv empty("LUMARET_API_URL", String());
    EXPECT_TRUE(platform::apiBaseUrl().startsWith("https://"));
    EXPECT_FALSE(platform::apiBaseUrl().endsWith("/"));
}

TEST_F(Platform, WriteTestUsesNearestExistingAncestorAndLeavesNothing)
{
    const auto missing = temp / "a/b/c";
    // None of a, b and c exists, so temp is the folder that gets probed. Asking must not create
    // the folders asked about.
    EXPECT_TRUE(platform::canWriteTo(missing));
    EXPECT_FALSE((temp / "a").exists());
    // Hidden files are left out of this count, and the probe's name begins with a dot; hence the
    // separate check that follows.
    EXPECT_EQ(temp.path().getNumberOfChildFiles(File::findFilesAndDirectories | File::ignoreHiddenFiles, "*"),
              0);
    EXPECT_FALSE((temp / ".lumaret-write-test").exists());

    // An existing probe name is not disturbed.
    writeText(temp / ".lumaret-write-test", "keep");
    EXPECT_TRUE(platform::canWriteTo(temp.path()));
    EXPECT_EQ(test::readText(temp / ".lumaret-write-test"), "keep");
}

TEST_F(Platform, WriteTestFailsOnAReadOnlyFolder)
{
    const auto folder = temp / "ro";
    folder.createDirectory();
    test::PrivateMounts::run(
        [&](test::PrivateMounts& mounts)
        {
            // A read-only mount refuses root as well, which permission bits would not.
            mounts.readOnly(folder);
            EXPECT_FALSE(platform::canWriteTo(folder));
            EXPECT_FALSE(platform::canWriteTo(folder.getChildFile("not/yet/there")));
        });
    EXPECT_TRUE(platform::canWriteTo(folder)); // outside the namespace it is writable
}

// One row of the table: the files put into a bundle and the version that must be read from them. A
// null pointer leaves the file out, which is not the same as a file with an empty version.
struct VersionFixture
{
    const char* moduleInfo; // nullptr: no moduleinfo.json
    const char* plist;      // nullptr: no Info.plist
    const char* expected;
};

class VersionOnDisk : public test::Sandbox, public ::testing::WithParamInterface<VersionFixture>
{
};

TEST_P(VersionOnDisk, ReadsModuleInfoThenPlist)
{
    const auto bundle = temp / "X.vst3";
    bundle.createDirectory();
    const auto& c = GetParam();
    if (c.moduleInfo != nullptr)
        writeText(bundle.getChildFile("Contents/Resources/moduleinfo.json"), c.moduleInfo);
    if (c.plist != nullptr)
        writeText(bundle.getChildFile("Contents/Info.plist"), c.plist);
    EXPECT_EQ(platform::versionOnDisk(bundle), String(c.expected));
}

// The blanks and the line break around 2.0.1 must be gone from the result: the plist's value is
// trimmed, the module info's is not.
const char* plist123 = "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key><string>x</string>"
                       "<key>CFBundleShortVersionString</key><string> 2.0.1 \n</string></dict></plist>";

// The first row has both files and takes 1.2.3 from the module info. The second lacks the Version
// key there and falls through to the plist. A key that is present but empty ends the search.
// Malformed or incomplete plists give an empty version, and an integer element is read by its
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOnDisk,
    ::testing::Values(
        VersionFixture{R"({"Name":"X","Version": "1.2.3"})", plist123, "1.2.3"},
        VersionFixture{R"({"Name":"X"})", plist123, "2.0.1"},
        VersionFixture{R"({"Version":""})", plist123, ""}, // empty wins, untrimmed
        VersionFixture{R"({"Version":" 1.0 "})", nullptr, " 1.0 "},
        VersionFixture{nullptr, plist123, "2.0.1"}, VersionFixture{nullptr, "not xml at all", ""},
        VersionFixture{nullptr, "<plist><array/></plist>", ""},
        VersionFixture{nullptr, "<plist><dict><key>CFBundleShortVersionString</key></dict></plist>", ""},
        VersionFixture{
            nullptr, "<plist><dict><key>CFBundleShortVersionString</key><integer>7</integer></dict></plist>",
            "7"},
        VersionFixture{nullptr, nullptr, ""}));

TEST_F(Platform, VersionOfMissingBundleIsEmpty)
{
    EXPECT_EQ(platform::versionOnDisk(temp / "none.vst3"), "");
}

TEST_F(Platform, ToolPathMapsToTheStandIns)
{
    EXPECT_EQ(platform::toolPath("/usr/bin/ditto"),
              test::helpersDir().getChildFile("ditto").getFullPathName());
    EXPECT_EQ(platform::toolPath("/usr/libexec/PlistBuddy"),
              test::helpersDir().getChildFile("PlistBuddy").getFullPathName());
    EXPECT_EQ(platform::toolPath("/bin/sh"), "/bin/sh"); // only the macOS tools have stand-ins
}
} // namespace
} // namespace lumaret
