/*
 * Checks how runTool reports a program that succeeds, fails, is missing or hangs. Except for the
 * missing one, a shell script is written under the tool's base name into the folder given to
 * platform::setToolFolder. runTool is then called with the tool's usual absolute path, and its
 * result compared.
 */
#include "core/Platform.h"
#include "installer/RunTool.h"
#include "support/TestSupport.h"

namespace lumaret::test
{
namespace
{
/** The macOS tools, stood in for by small scripts in a folder of the test's own. */
class StagingRunTool : public Sandbox
{
protected:
    StagingRunTool() { platform::setToolFolder(tools); }

    void tool(const String& name, const String& script)
    {
        const auto file = tools.getChildFile(name);
        writeText(file, "#!/bin/sh\n" + script + "\n");
        ASSERT_TRUE(file.setExecutePermission(true));
    }

    File tools = temp / "tools";
};

TEST_F(StagingRunTool, SucceedsOnExitCodeZero)
{
    tool("ditto", "echo all good; exit 0");
    EXPECT_TRUE(runTool({"/usr/bin/ditto", "a"}, toolTimeoutMs).wasOk());
}

TEST_F(StagingRunTool, FailsWithTheTrimmedOutputOfBothStreams)
{
    // Only the ends are trimmed: the space after the first "half" stays and parts the two streams.
    tool("codesign", "printf '\\n  first half ' ; printf 'second half  \\n\\n' >&2; exit 3");
    const auto result = runTool({"/usr/bin/codesign"}, toolTimeoutMs);
    EXPECT_EQ(result.getErrorMessage(), "first half second half");
}

TEST_F(StagingRunTool, PassesEveryArgumentAsItIs)
{
    // Exits with 1 because the printed arguments come back through the error message.
    tool("PlistBuddy", "printf '[%s]' \"$@\"; exit 1");
    const auto result = runTool({"/usr/libexec/PlistBuddy", "with space", "$(no shell)", ""}, toolTimeoutMs);
    EXPECT_EQ(result.getErrorMessage(), "[with space][$(no shell)][]");
}

TEST_F(StagingRunTool, ProgramThatCannotStartIsNamed)
{
    // The folder holds no ditto stand-in.
    EXPECT_EQ(runTool({"/usr/bin/ditto", "x"}, toolTimeoutMs).getErrorMessage(),
              "Couldn't run /usr/bin/ditto");
}

TEST_F(StagingRunTool, HangingProgramIsStoppedAtTheTimeOut)
{
    tool("open", "exec sleep 30");
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ(runTool({"/usr/bin/open"}, 300).getErrorMessage(), "/usr/bin/open timed out");
    // The script sleeps 30 seconds, so returning within 20 shows it was cut short.
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 20000u);
}
} // namespace
} // namespace lumaret::test
