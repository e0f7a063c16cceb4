/*
 * Puts small scripts in place of the macOS tools to check what a run returns when the tool
 * finishes, can't start or hangs, and reads plist values and the signing team from a built bundle.
 * The tool folder setting outlives each test, so the fixture points it at its scripts and restores
 * the helpers folder at the end.
 */
#include "SelfUpdateFixture.h"

#include "core/Platform.h"

namespace lumaret::test
{
// The macOS tools, stood in for by small scripts in a folder of the test's own.
class ToolRunTest : public Sandbox
{
protected:
    ToolRunTest()
    {
        tools = temp / "tools";
        // The blanks sit at the outer ends of the two streams' joined text, so the expected result
        // shows both the joining and the trimming.
        writeScript("codesign", "#!/bin/sh\necho '  first line'\necho 'to stderr  ' >&2\nexit 3\n");
        // With exec the sleep takes over the script's own process, so stopping that one process
        // leaves no sleep running.
        writeScript("PlistBuddy", "#!/bin/sh\nexec sleep 30\n");
        platform::setToolFolder(tools);
    }
    ~ToolRunTest() override { platform::setToolFolder(helpersDir()); }

    void writeScript(const String& name, const String& text)
    {
        const auto script = tools.getChildFile(name);
        writeText(script, text);
        script.setExecutePermission(true);
    }

    File tools;
};

TEST_F(ToolRunTest, ReturnsTrimmedOutputAndExitCode)
{
    int exitCode = 0;
    EXPECT_EQ(selfupdate::run({"/usr/bin/codesign"}, exitCode, 10000), "first line\nto stderr");
    EXPECT_EQ(exitCode, 3);
}

TEST_F(ToolRunTest, ToolThatCannotStart)
{
    int exitCode = 0;
    // The fixture wrote no script called ditto, so there is nothing to start.
    EXPECT_EQ(selfupdate::run({"/usr/bin/ditto", "x"}, exitCode, 10000), "Couldn't run /usr/bin/ditto");
    EXPECT_EQ(exitCode, -1);
}

TEST_F(ToolRunTest, ToolThatHangsIsStopped)
{
    int exitCode = 0;
    EXPECT_EQ(selfupdate::run({"/usr/libexec/PlistBuddy"}, exitCode, 300),
              "/usr/libexec/PlistBuddy timed out");
    EXPECT_EQ(exitCode, -1);
}

using BundleFactsTest = Sandbox;

TEST_F(BundleFactsTest, PlistValuesAndTeam)
{
    const auto key = makeKey(temp / "key.pem");
    const auto bundle = makeBundle(temp / "Lumaret.app", managerSpec("1.0.2"));

    EXPECT_EQ(selfupdate::plistValue(bundle, "CFBundleIdentifier"), "audio.lumaret.manager");
    EXPECT_EQ(selfupdate::plistValue(bundle, "CFBundleShortVersionString"), "1.0.2");
    EXPECT_EQ(selfupdate::plistValue(bundle, "NoSuchKey"), "");
    EXPECT_EQ(selfupdate::plistValue(temp / "Missing.app", "CFBundleIdentifier"), "");

    EXPECT_EQ(selfupdate::teamOf(bundle), "");
    ASSERT_TRUE(sealBundle(bundle, key));
    EXPECT_EQ(selfupdate::teamOf(bundle), teamOfKey(key));
    EXPECT_FALSE(teamOfKey(key).isEmpty());
}
} // namespace lumaret::test
