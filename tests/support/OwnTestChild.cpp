/*
 * Spawns the running executable again with a gtest filter: argument and environment texts come
 * first, then the pointer arrays into them, then the optional output redirect and process group.
 * Waiting for the returned pid is left to the caller.
 */
#include "support/OwnTestChild.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace lumaret::test
{
pid_t startOwnTest(const OwnTestChild& child)
{
    std::vector<std::string> strings{
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString(),
        "--gtest_filter=" + child.filter.toStdString()};
    // Comes before the inherited entries, so a lookup taking the first match finds it even when
    // the name is already set.
    std::vector<std::string> variables{child.variable.toStdString() + "=" + child.description.toStdString()};
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    // Taken only once both vectors are complete, since growing them could move the texts.
    std::vector<char*> argv, envp;
    for (auto& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : variables)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (child.output != juce::File())
        posix_spawn_file_actions_addopen(&actions, 1, child.output.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (child.ownProcessGroup)
    {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child lead a new group whose id is its own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
} // namespace lumaret::test
