/*
 * Runs external programs through posix_spawn, with arguments passed as a vector and no shell.
 * runProgram works in two stages under one deadline and one cancel token: it gathers the child's
 * merged output from a pipe until that closes, then waits for the exit, and kills the child if
 * either stage is cut short. startDetached keeps no tie to the program: a forked intermediate
 * spawns it and reports only through its own exit code whether that worked.
 */
#include "core/Processes.h"

#include "core/Platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace lumaret
{
namespace
{
// The null-terminated argv that posix_spawn wants. The pointers lead into storage, so they are
// taken only once it is complete: adding another string could move the earlier ones. The object
// must outlive the spawn call.
struct Arguments
{
    explicit Arguments(const juce::StringArray& command)
    {
        for (auto& s : command)
            storage.push_back(s.toStdString());
        for (auto& s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

bool isRunnable(const juce::String& program)
{
    return access(program.toRawUTF8(), X_OK) == 0;
}

juce::int64 now()
{
    return (juce::int64)juce::Time::getMillisecondCounterHiRes();
}
} // namespace

ProgramRun runProgram(const juce::StringArray& command, int timeoutMs, const CancelToken& cancel)
{
    ProgramRun run;
    auto mapped = command;
    if (mapped.isEmpty())
        return run;
    mapped.set(0, platform::toolPath(command[0]));
    if (!isRunnable(mapped[0]))
        return run;

    // Close-on-exec keeps both ends out of other programs started meanwhile, which could otherwise
    // hold the output open. The copies that dup2 puts on the child's standard output and error
    // don't carry the flag and survive.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);

    Arguments arguments(mapped);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, arguments.pointers[0], &actions, nullptr, arguments.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end has to go, or the read loop would never see the end of the output.
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        return run;
    }
    run.started = true;

    const auto deadline = now() + timeoutMs;
    juce::MemoryOutputStream output;
    char chunk[16384];
    for (;;)
    {
        // When both apply, the time-out wins over the cancel, so at most one of the two flags is
        // set.
        const auto left = deadline - now();
        if (left <= 0 || cancel.isCancelled())
        {
            run.timedOut = left <= 0;
            run.cancelled = !run.timedOut;
            break;
        }
        pollfd entry{pipeEnds[0], POLLIN, 0};
        // Waits 50 ms at most, so that a cancel is noticed while the tool is silent; with 20 ms
        // left it waits only 20.
        const int ready = poll(&entry, 1, (int)juce::jmin<juce::int64>(left, 50));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const auto count = read(pipeEnds[0], chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means that every write end is closed, so no more output can come.
        if (count <= 0)
            break;
        output.write(chunk, (size_t)count);
    }
    close(pipeEnds[0]);

    // The output has closed; the program gets what is left of the time-out to exit.
    int status = 0;
    while (!run.timedOut && !run.cancelled)
    {
        const auto done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            break;
        if (now() >= deadline)
            run.timedOut = true;
        else if (cancel.isCancelled())
            run.cancelled = true;
        else
            juce::Thread::sleep(2);
    }
    if (run.timedOut || run.cancelled)
    {
        // SIGKILL can't be caught or ignored, so the blocking wait that follows is short; it also
        // reaps the child. Output and exit code keep their defaults.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return run;
    }
    // A death by signal is reported as shells do: signal 9 gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = output.toUTF8();
    return run;
}

bool startDetached(const juce::StringArray& command)
{
    if (command.isEmpty())
        return false;
    Arguments arguments(command);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    // Spawn through a short-lived intermediate so the program is not our child: nothing to reap.
    pid_t middle = fork();
    if (middle < 0)
        return false;
    if (middle == 0)
    {
        pid_t program = 0;
        // Unlike runProgram, this looks a bare name up in PATH and maps no tool path.
        const int failed = posix_spawnp(&program, arguments.pointers[0], &actions, &attributes,
                                        arguments.pointers.data(), environ);
        // _exit skips the exit handlers and stream buffers copied from the parent, which must not
        // run or be flushed twice.
        _exit(failed == 0 ? 0 : 1);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace lumaret
