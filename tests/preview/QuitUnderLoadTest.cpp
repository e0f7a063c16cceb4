// The renderer quits on its own under load: an install through a slow server, run again and again
// on one processor shared with busy processes, never ends with a worker killed by force (which
// aborts the process: "!! killing thread by force !!", then "FATAL: exception not rethrown").

#include "core/Log.h"
#include "core/Processes.h"
#include "support/CuttingProxy.h"
#include "support/StagingFixture.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace lumaret::test
{
namespace
{
/** The processors this thread may run on now, and a way back to them. */
class Pinned
{
public:
    /** Pins the calling thread, and so every process it starts, to one processor it may use. */
    Pinned()
    {
        sched_getaffinity(0, sizeof(before), &before);
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
            if (CPU_ISSET(cpu, &before))
            {
                processor = cpu;
                break;
            }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~Pinned() { sched_setaffinity(0, sizeof(before), &before); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

private:
    cpu_set_t before;
    int processor = 0;
};

/** Processes that spin on the pinned processor until this goes. */
class BusyLoad
{
public:
    explicit BusyLoad(int count)
    {
        for (int i = 0; i < count; ++i)
            if (const pid_t child = fork(); child == 0)
            {
                // Volatile, so that the loop is kept as written.
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            else if (child > 0)
                children.push_back(child);
    }
    ~BusyLoad()
    {
        for (const auto child : children)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> children;
};

/** Whether this build checks memory (AddressSanitizer), which makes each run several times slower. */
constexpr bool checkingMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

int fromEnvironment(const char* name, int fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable(name, {}).getIntValue();
    return value > 0 ? value : fallback;
}

class QuitUnderLoad : public StagingFixture
{
protected:
    QuitUnderLoad() : proxy(server->port())
    {
        // A package that takes the relay a moment to pass on.
        const auto made = bundle("Nova.vst3");
        const auto noise = randomBytes(96 * 1000);
        EXPECT_TRUE(
            made.getChildFile("Contents/Resources/noise.bin").replaceWithData(noise.data(), noise.size()));
        EXPECT_TRUE(sealBundle(made, key));
        publish({component("vst3", "Nova.vst3")}, "nova");
        proxy.limitRate(400 * 1000);
    }

    static File manager() { return buildDir().getChildFile("Lumaret.app/Contents/MacOS/Lumaret"); }

    CuttingProxy proxy;
    ScopedEnv address{"LUMARET_API_URL", proxy.rewrite(server->baseUrl() + "/").dropLastCharacters(1)};
    // glibc's last words go to the terminal unless told otherwise: here they are caught.
    ScopedEnv fatalToStderr{"LIBC_FATAL_STDERR_", String("1")};
};

TEST_F(QuitUnderLoad, TheRendererNeverEndsWithAWorkerKilledByForce)
{
    // LUMARET_QUIT_RUNS and LUMARET_QUIT_LOAD make a longer or heavier trial. The plain build hunts
    // the race over many runs; under AddressSanitizer a run costs several times more, and a few
    // runs show what a quit touches.
    const int runs = fromEnvironment("LUMARET_QUIT_RUNS", checkingMemory() ? 6 : 24);
    const Pinned pinned;
    const BusyLoad load(fromEnvironment("LUMARET_QUIT_LOAD", 3));
    const auto out = temp / "out.png";
    int clean = 0;
    for (int run = 0; run < runs; ++run)
    {
        out.deleteFile();
        const auto ran = lumaret::runProgram(
            {manager().getFullPathName(), "--render-preview", out.getFullPathName(), "install", "nova"},
            120000);
        const bool quitWell = ran.started && !ran.timedOut && ran.exitCode == 0 &&
                              !ran.output.contains("killing thread") && !ran.output.contains("FATAL");
        EXPECT_TRUE(quitWell) << "run " << run << ": exit " << ran.exitCode << "\n" << ran.output;
        EXPECT_TRUE(out.existsAsFile()) << "run " << run;
        if (!quitWell)
            break;
        ++clean;
    }
    EXPECT_EQ(clean, runs);

    // Every run installed (a repair after the first) and said that it quit, and when its work ended.
    String logged;
    for (const auto& file : log::folder().findChildFiles(File::findFiles, false, "Lumaret*.log"))
        logged << readText(file);
    int quits = 0, ended = 0, installs = 0;
    for (const auto& line : juce::StringArray::fromLines(logged))
    {
        quits += line.contains(" quitting") ? 1 : 0;
        ended += line.contains("Lumaret quit; its work ended in ") ? 1 : 0;
        installs += line.contains("Install nova 1.0.0: done in ") ? 1 : 0;
    }
    EXPECT_EQ(quits, clean);
    EXPECT_EQ(ended, clean);
    EXPECT_EQ(installs, clean);
}
} // namespace
} // namespace lumaret::test
