#include "core/Processes.h"

#include "support/TestSupport.h"

namespace lumaret
{
namespace
{
class Processes : public test::Sandbox
{
};

TEST_F(Processes, CapturesMergedOutputAndExitCode)
{
    const auto run = runProgram({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 10000);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.output.contains("out") && run.output.contains("err")) << run.output;
}

TEST_F(Processes, ArgumentsReachTheProgramUnchanged)
{
    const auto run =
        runProgram({"/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "a b", "$(touch x)", "'q'"}, 10000);
    EXPECT_EQ(run.output, "a b|$(touch x)|'q'|");
}

TEST_F(Processes, MissingProgramIsNotStarted)
{
    const auto run = runProgram({"/no/such/program"}, 1000);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.exitCode, -1);
}

TEST_F(Processes, HangingProgramIsKilledAtTheTimeOut)
{
    // Holds its output open and never exits: the time-out must still end it.
    const auto started = juce::Time::getMillisecondCounter();
    const auto run = runProgram({"/bin/sh", "-c", "echo partial; exec sleep 30"}, 300);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 10000u);
}

TEST_F(Processes, StartDetachedRunsWithoutAShell)
{
    const auto marker = temp / "it ran";
    ASSERT_TRUE(startDetached({"/bin/sh", "-c", "touch \"$0\"", marker.getFullPathName()}));
    for (int i = 0; i < 200 && !marker.exists(); ++i)
        juce::Thread::sleep(20);
    EXPECT_TRUE(marker.exists());
    EXPECT_FALSE(startDetached({"/no/such/program"}));
}
} // namespace
} // namespace lumaret
