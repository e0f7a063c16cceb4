/*
 * Checks that the shell command which reopens the app waits for a given process to go, copes with
 * a quote in the path and can be switched off. A bundle whose executable adds a line to a marker
 * file stands in for the app, and a child that sleeps for a second for the process waited for. The
 * marker's existence shows a start, and its text shows how many there were.
 */
#include "SelfUpdateFixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace lumaret::test
{
namespace
{
/** A child that lives for a second: the process the relaunch waits for. */
class ShortLivedChild
{
public:
    ShortLivedChild()
    {
        char* arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("1"), nullptr};
        EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, arguments, environ), 0);
    }
    ~ShortLivedChild() { waitForExit(); }

    /** Reaps it; until then it stays a zombie, which `kill -0` still finds. */
    void waitForExit()
    {
        // The destructor calls this again after a test has. Passing -1 to waitpid would wait for
        // any child of the test process.
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        juce::Thread::sleep(50);
    }
    // A last look after the final sleep, so that a condition met during it still counts.
    return condition();
}
} // namespace

class RelaunchTest : public Sandbox
{
protected:
    /** A bundle in a folder whose name holds a single quote; its executable notes each start. */
    RelaunchTest()
    {
        marker = temp / "started.txt";
        auto shape = managerSpec("1.0.2");
        shape.executableText = "#!/bin/sh\necho started >> '" + marker.getFullPathName() + "'\n";
        bundle = makeBundle(temp / "Tom's apps/Lumaret.app", shape);
    }

    File bundle, marker;
};

TEST_F(RelaunchTest, CommandQuotesThePath)
{
    const auto command = selfupdate::relaunchCommand(bundle, 4242);

    EXPECT_TRUE(command.startsWith("( while kill -0 4242 2>/dev/null; do sleep 0.2; done; ")) << command;
    // The shell has no escape inside single quotes, so the quote in the name closes the string,
    // adds an escaped quote and opens it again.
    EXPECT_TRUE(command.endsWith(" '" + temp.path().getFullPathName() +
                                 "/Tom'\\''s apps/Lumaret.app' ) >/dev/null 2>&1 &"))
        << command;
}

TEST_F(RelaunchTest, OpensTheBundleOnceTheProcessHasGone)
{
    ScopedEnv relaunch("LUMARET_NO_RELAUNCH", std::nullopt);
    ShortLivedChild child;

    selfupdate::relaunchAfterExit(bundle, child.pid);

    juce::Thread::sleep(300);
    EXPECT_FALSE(marker.exists()) << "opened while the process was still running";
    child.waitForExit();
    ASSERT_TRUE(waitFor([&] { return marker.exists(); }, 10000));
    // Leaves time for a second start, which would add another line to the marker.
    juce::Thread::sleep(500);
    EXPECT_EQ(readText(marker), "started\n");
}

TEST_F(RelaunchTest, StartsNothingWhenSwitchedOff)
{
    struct Case
    {
        std::optional<String> value;
        bool starts;
    };
    // The value isn't read as a number: "0" switches the relaunch off just as "1" does, while an
    // empty one leaves it on.
    const Case cases[] = {{String(), true}, {String("1"), false}, {String("0"), false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        marker.deleteFile();
        ScopedEnv relaunch("LUMARET_NO_RELAUNCH", c.value);
        ShortLivedChild child;

        selfupdate::relaunchAfterExit(bundle, child.pid);
        child.waitForExit();

        if (c.starts)
        {
            ASSERT_TRUE(waitFor([&] { return marker.exists(); }, 10000));
            juce::Thread::sleep(500);
            EXPECT_EQ(readText(marker), "started\n");
        }
        else
        {
            juce::Thread::sleep(1500);
            EXPECT_FALSE(marker.exists());
        }
    }
}
} // namespace lumaret::test
