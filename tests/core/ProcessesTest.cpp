/*
 * Runs real shell commands through runProgram and startDetached and checks what comes back: the
 * merged output, the exit code and the flags that tell a normal end from a time-out, a cancel or a
 * failed start. Clock readings show that a hanging program is ended early and not waited for.
 */
#include "core/Processes.h"

#include "support/Stopping.h"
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
    // With sh -c the argument after the script becomes $0, so "sh" fills that place and "$@"
    // begins at "a b". Nothing may expand $(touch x) or strip the quotes.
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
    // exec lets sleep take over the shell's own process. The bound of 10 s below is well under the
    // 30 s it would sleep.
    const auto run = runProgram({"/bin/sh", "-c", "echo partial; exec sleep 30"}, 300);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 10000u);
}

// A cancel ends a program long before its time-out, whether it holds its output open or has closed
// it and merely not exited yet.
TEST_F(Processes, CancelledProgramIsKilledAtOnce)
{
    for (const auto* script : {"exec sleep 30", "exec sleep 30 >/dev/null 2>&1"})
    {
        const CancelToken token;
        ProgramRun run;
        const auto seconds = test::secondsToStop(
            token,
            [&] {
                // The time-out of 60 s is longer than the sleep, so only the cancel can explain an
                // end within 2 s.
                run = runProgram({"/bin/sh", "-c", script}, 60000, token);
            },
            test::after(200));
        EXPECT_LT(seconds, 2.0) << script;
        EXPECT_TRUE(run.started) << script;
        EXPECT_TRUE(run.cancelled) << script;
        EXPECT_FALSE(run.timedOut) << script;
    }
}

TEST_F(Processes, StartDetachedRunsWithoutAShell)
{
    const auto marker = temp / "it ran";
    ASSERT_TRUE(startDetached({"/bin/sh", "-c", "touch \"$0\"", marker.getFullPathName()}));
    // The program runs on its own after the call returns, so its file is awaited for up to 200 ×
    // 20 ms = 4 s.
    for (int i = 0; i < 200 && !marker.exists(); ++i)
        juce::Thread::sleep(20);
    EXPECT_TRUE(marker.exists());
    EXPECT_FALSE(startDetached({"/no/such/program"}));
}
} // namespace
} // namespace lumaret
