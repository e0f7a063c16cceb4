/*
 * Tests which mode the manager's process takes from its command line and environment, and how a
 * second start reaches the one already running. The mode rule is checked as a plain function and
 * then by launching the built program, judged by its exit code, its output and the files it
 * leaves. The hand-over is tested between processes and also with a listener inside the test. The
 * fixture points the runtime folder into its own sandbox.
 */
#include "app/App.h"
#include "app/InstanceChannel.h"

#include "support/TestSupport.h"

#include <signal.h>

namespace lumaret
{
namespace
{
using juce::File;
using juce::String;
using juce::StringArray;
using test::ScopedEnv;

struct InstanceCase
{
    const char* commandLine;
    bool allowed;
};

class SingleInstanceRule : public ::testing::TestWithParam<InstanceCase>
{
};

// The match needs no word boundary, so "x--render-previewy" counts, but it is case-sensitive and
// needs the full flag: "--apply" alone is refused.
TEST_P(SingleInstanceRule, IsASubstringTestOnTheWholeLine)
{
    EXPECT_EQ(App::allowsSecondInstance(GetParam().commandLine), GetParam().allowed)
        << GetParam().commandLine;
}

INSTANTIATE_TEST_SUITE_P(Table, SingleInstanceRule,
                         ::testing::Values(InstanceCase{"", false},
                                           InstanceCase{"--apply-plan /p.json", true},
                                           InstanceCase{"x --apply-plan", true},
                                           InstanceCase{"--render-preview out.png main", true},
                                           InstanceCase{"x--render-previewy", true},
                                           InstanceCase{"--APPLY-PLAN /p.json", false},
                                           InstanceCase{"--apply", false}));

File lumaretBinary()
{
    return test::buildDir().getChildFile("Lumaret.app/Contents/MacOS/Lumaret");
}

// The runtime folder is only named here, not created, so tests that need it beforehand make it
// themselves. The sandbox base is built first, which is why temp can be used in the initialiser.
class AppProcess : public test::Sandbox
{
protected:
    AppProcess() : runtime("XDG_RUNTIME_DIR", (temp / "run").getFullPathName()) {}

    static bool haveDisplay() { return std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != 0; }

    ScopedEnv runtime;
};

TEST_F(AppProcess, WindowModeWithoutDisplayExitsWithOneLine)
{
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    String output;
    EXPECT_EQ(test::runProgram({lumaretBinary().getFullPathName()}, &output, 30000), 1);
    EXPECT_EQ(StringArray::fromLines(output.trim()).size(), 1) << output;
    EXPECT_TRUE(output.contains("display")) << output;
}

TEST_F(AppProcess, HelperModeNeedsNoDisplayAndAnswersThroughExitCode)
{
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    const auto plan = temp / "plan.json";
    test::writeText(plan, "not json");
    String output;
    EXPECT_EQ(test::runProgram({lumaretBinary().getFullPathName(), "--apply-plan", plan.getFullPathName()},
                               &output),
              1);
    // A refused plan leaves the output empty; the reason goes into a file beside the plan, named
    // by adding ".result" to the plan's full name.
    EXPECT_TRUE(output.isEmpty()) << output;
    EXPECT_EQ(test::readText(temp / "plan.json.result"), "Refused: unexpected backup folder.");
}

TEST_F(AppProcess, HelperFlagInCapitalsIsNotTheHelper)
{
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    const auto plan = temp / "plan.json";
    test::writeText(plan, "{}");
    String output;
    // Not the helper: the window mode runs, which needs a display.
    EXPECT_EQ(test::runProgram({lumaretBinary().getFullPathName(), "--APPLY-PLAN", plan.getFullPathName()},
                               &output),
              1);
    // The exit code can't tell the modes apart, since a refused plan also ends with 1. The missing
    // result file and the message about the display do.
    EXPECT_FALSE((temp / "plan.json.result").exists());
    EXPECT_TRUE(output.contains("display")) << output;
}

TEST_F(AppProcess, SecondStartHandsOverToTheRunningManager)
{
    ASSERT_TRUE(haveDisplay()) << "no display: ctest starts a virtual one for this test";

    juce::ChildProcess first;
    ASSERT_TRUE(first.start(lumaretBinary().getFullPathName(), 0));
    const auto socket = instance::socketPath();
    // Polls for up to 300 x 20 ms = 6 s, because the socket appears some time after the process
    // has started.
    for (int i = 0; i < 300 && !socket.exists(); ++i)
        juce::Thread::sleep(20);
    ASSERT_TRUE(socket.exists()) << "the first manager never listened";

    // The running manager acknowledges a hand-over, so a second start ends at once.
    EXPECT_TRUE(instance::handOver("from the test"));
    String output;
    // Exit code 0 marks a start that handed over; a start that fails for want of a display gives
    // 1.
    EXPECT_EQ(test::runProgram({lumaretBinary().getFullPathName()}, &output, 20000), 0) << output;
    EXPECT_TRUE(first.isRunning());

    first.kill();
}

TEST_F(AppProcess, HandOverFailsWhenNobodyListens)
{
    // At this point not even the runtime folder exists. The second attempt below finds a plain
    // file under the socket's name.
    EXPECT_FALSE(instance::handOver("nobody"));
    // A stale socket file left by a dead manager does not count either.
    (temp / "run").createDirectory();
    test::writeText(instance::socketPath(), "");
    EXPECT_FALSE(instance::handOver("nobody"));
}

TEST_F(AppProcess, ListenerDeliversCommandLineOnTheMessageThread)
{
    String received;
    bool onMessageThread = false;
    InstanceListener listener(
        [&](const String& line)
        {
            received = line;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
    ASSERT_TRUE(listener.isListening());
    EXPECT_TRUE(instance::handOver("--some thing"));
    // The listener's callback needs this thread to dispatch messages, so the hand-over above must
    // succeed before the callback has run. The loop then allows it up to 100 x 20 ms = 2 s.
    for (int i = 0; i < 100 && received.isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(received, "--some thing");
    EXPECT_TRUE(onMessageThread);
}

TEST_F(AppProcess, RuntimeFolderOpenToOthersIsRefused)
{
    const auto folder = temp / "run";
    folder.createDirectory();
    // Set explicitly because the umask usually removes write access for others when a folder is
    // created. Both the listening and the sending side must refuse such a folder.
    chmod(folder.getFullPathName().toRawUTF8(), 0777);
    InstanceListener listener([](const String&) {});
    EXPECT_FALSE(listener.isListening());
    EXPECT_FALSE(instance::handOver("x"));
}
} // namespace
} // namespace lumaret
