/*
 * Checks how runTool turns a program's run into a result: success on exit code zero, otherwise an
 * error whose text is the tool's own output or a sentence for a failed start, a time-out or a
 * cancel. The commands name macOS paths, but the fixture points the tool folder into the sandbox,
 * where each test writes just the scripts it wants found.
 */
#include "core/Platform.h"
#include "core/RunTool.h"
#include "support/TestSupport.h"

namespace lumaret::test
{
namespace
{
/** The macOS tools, stood in for by small scripts in a folder of the test's own. */
class RunToolTest : public Sandbox
{
protected:
    // `tools` gets its value from the initializer below before this body runs. The tool folder is
    // a setting that outlives the fixture, so the destructor puts the shared helpers back for the
    // tests that follow.
    RunToolTest() { platform::setToolFolder(tools); }
    ~RunToolTest() override { platform::setToolFolder(helpersDir()); }

    void tool(const String& name, const String& script)
    {
        const auto file = tools.getChildFile(name);
        writeText(file, "#!/bin/sh\n" + script + "\n");
        ASSERT_TRUE(file.setExecutePermission(true));
    }

    File tools = temp / "tools";
};

TEST_F(RunToolTest, SucceedsOnExitCodeZero)
{
    tool("ditto", "echo all good; exit 0");
    const auto run = runTool({"/usr/bin/ditto", "a"}, toolTimeoutMs);
    EXPECT_TRUE(run.result.wasOk());
    EXPECT_EQ(run.output, "all good");
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(RunToolTest, FailsWithTheTrimmedOutputOfBothStreams)
{
    // The standard output ends in one blank and the error stream starts without one, so the joined
    // text has a single blank in the middle; only the outer whitespace is trimmed.
    tool("codesign", "printf '\\n  first half ' ; printf 'second half  \\n\\n' >&2; exit 3");
    const auto run = runTool({"/usr/bin/codesign"}, toolTimeoutMs);
    EXPECT_EQ(run.result.getErrorMessage(), "first half second half");
    EXPECT_EQ(run.output, "first half second half");
    EXPECT_EQ(run.exitCode, 3);
}

TEST_F(RunToolTest, ReturnsTrimmedOutputLinesAndExitCode)
{
    tool("codesign", "echo '  first line'\necho 'to stderr  ' >&2\nexit 3");
    const auto run = runTool({"/usr/bin/codesign"}, 10000);
    EXPECT_EQ(run.output, "first line\nto stderr");
    EXPECT_EQ(run.exitCode, 3);
}

TEST_F(RunToolTest, PassesEveryArgumentAsItIs)
{
    // Exit code 1 makes the output the error message, where the brackets show each argument's
    // bounds, even those of the empty last one.
    tool("PlistBuddy", "printf '[%s]' \"$@\"; exit 1");
    const auto run = runTool({"/usr/libexec/PlistBuddy", "with space", "$(no shell)", ""}, toolTimeoutMs);
    EXPECT_EQ(run.result.getErrorMessage(), "[with space][$(no shell)][]");
}

TEST_F(RunToolTest, ProgramThatCannotStartIsNamed)
{
    // The folder holds no ditto stand-in.
    const auto run = runTool({"/usr/bin/ditto", "x"}, toolTimeoutMs);
    EXPECT_EQ(run.result.getErrorMessage(), "Couldn't run /usr/bin/ditto");
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.cancelled);
}

TEST_F(RunToolTest, HangingProgramIsStoppedAtTheTimeOut)
{
    tool("open", "exec sleep 30");
    tool("PlistBuddy", "exec sleep 30");
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ(runTool({"/usr/bin/open"}, 300).result.getErrorMessage(), "/usr/bin/open timed out");
    const auto hung = runTool({"/usr/libexec/PlistBuddy"}, 300);
    EXPECT_EQ(hung.result.getErrorMessage(), "/usr/libexec/PlistBuddy timed out");
    EXPECT_EQ(hung.exitCode, -1);
    // Two waits of 300 ms fit easily, while a single sleep left to finish would take 30 s.
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 20000u);
}

// A cancel is looked at before anything else: a cancelled token starts nothing (not even a tool
// that can't be found is reported), and a started tool is killed at once.
TEST_F(RunToolTest, ACancelComesFirstAndKillsAStartedTool)
{
    const auto marker = temp / "started";
    tool("ditto", "touch '" + marker.getFullPathName() + "'; exec sleep 30");
    CancelToken cancelled;
    cancelled.cancel();
    // Only ditto has a script here. For open, a lookup ahead of the token check would give
    // "Couldn't run" instead of "Cancelled."
    for (const char* program : {"/usr/bin/ditto", "/usr/bin/open"})
    {
        const auto run = runTool({program}, toolTimeoutMs, cancelled);
        EXPECT_TRUE(run.cancelled) << program;
        EXPECT_EQ(run.result.getErrorMessage(), "Cancelled.") << program;
    }
    EXPECT_FALSE(marker.exists()) << "a cancelled token started the tool";

    CancelToken later;
    const auto started = juce::Time::getMillisecondCounter();
    std::thread stopper(
        [&]
        {
            // Waiting for the marker makes sure that the script is running when the cancel comes;
            // an earlier cancel would only repeat the case above.
            while (!marker.exists())
                juce::Thread::sleep(5);
            later.cancel();
        });
    const auto run = runTool({"/usr/bin/ditto"}, toolTimeoutMs, later);
    stopper.join();
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(run.result.getErrorMessage(), "Cancelled.");
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 10000u);
}
} // namespace
} // namespace lumaret::test
