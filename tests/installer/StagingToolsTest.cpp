#include "core/Platform.h"
#include "core/Sha256.h"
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
    tool("codesign", "printf '\\n  first half ' ; printf 'second half  \\n\\n' >&2; exit 3");
    const auto result = runTool({"/usr/bin/codesign"}, toolTimeoutMs);
    EXPECT_EQ(result.getErrorMessage(), "first half second half");
}

TEST_F(StagingRunTool, PassesEveryArgumentAsItIs)
{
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
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 20000u);
}

class StagingDigest : public Sandbox
{
};

TEST_F(StagingDigest, KnownDigestsInLowerCase)
{
    writeText(temp / "empty", "");
    writeText(temp / "abc", "abc");
    EXPECT_EQ(sha256Of(temp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Of(temp / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(StagingDigest, LargeFileAgreesWithSha256sum)
{
    // Several read blocks and a ragged end.
    const auto file = temp / "large.bin";
    {
        juce::FileOutputStream out(file);
        juce::Random random(42);
        for (int i = 0; i < (3 << 20) + 12345; ++i)
            out.writeByte((char)random.nextInt(256));
    }
    String output;
    ASSERT_EQ(runProgram({"sha256sum", file.getFullPathName()}, &output), 0);
    EXPECT_EQ(sha256Of(file), output.upToFirstOccurrenceOf(" ", false, false));
}

TEST_F(StagingDigest, UnreadableFileGivesNothing)
{
    EXPECT_EQ(sha256Of(temp / "missing"), "");
    EXPECT_EQ(sha256Of(temp.path()), "");
}
} // namespace
} // namespace lumaret::test
