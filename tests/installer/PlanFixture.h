#pragma once

#include "installer/Installer.h"
#include "support/Bundles.h"
#include "support/TestSupport.h"
#include "support/Trees.h"

#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumaret::test
{
/** Runs `body` on a thread of its own with a private mount namespace: mounts made there (read-only
    binds of folders, file systems of their own) are seen by that thread and the programs it starts,
    and vanish with them. Root cannot be stopped by permission bits, but it can by a read-only mount. */
class PrivateMounts
{
public:
    static void run(const std::function<void(PrivateMounts&)>& body)
    {
        std::thread thread(
            [&body]
            {
                PrivateMounts mounts;
                ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "no mount namespace: " << strerror(errno);
                ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
                body(mounts);
            });
        thread.join();
    }

    void readOnly(const File& folder)
    {
        const auto path = folder.getFullPathName().toStdString();
        ASSERT_EQ(mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << path;
        ASSERT_EQ(mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << path;
    }

    /** A fresh, empty file system at folder: renames into or out of it fail, so copies take over. */
    void separateFileSystem(const File& folder)
    {
        folder.createDirectory();
        const auto path = folder.getFullPathName().toStdString();
        ASSERT_EQ(mount("tmpfs", path.c_str(), "tmpfs", 0, "mode=0755"), 0) << path;
    }
};

/** How a child program ended, or that it stopped itself (test hook). */
struct ChildEnd
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool stopped = false;
};

inline File lumaretBinary()
{
    return buildDir().getChildFile("Lumaret.app/Contents/MacOS/Lumaret");
}

/** Starts the manager in helper mode on a plan file, with this process's environment plus extra. */
inline pid_t startHelper(const File& planFile, const std::map<std::string, std::string>& extra = {})
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable(*entry);
        if (extra.count(variable.substr(0, variable.find('='))) == 0)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : extra)
        variables.push_back(name + "=" + value);

    const auto program = lumaretBinary().getFullPathName().toStdString();
    const auto plan = planFile.getFullPathName().toStdString();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--apply-plan"),
                            const_cast<char*>(plan.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
}

inline ChildEnd waitForChild(pid_t pid, bool returnWhenStopped = false)
{
    ChildEnd end;
    int status = 0;
    if (waitpid(pid, &status, returnWhenStopped ? WUNTRACED : 0) != pid)
        return end;
    if (WIFSTOPPED(status))
        end.stopped = true;
    else if (WIFEXITED(status))
    {
        end.exited = true;
        end.exitCode = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

inline ChildEnd runHelper(const File& planFile, const std::map<std::string, std::string>& extra = {})
{
    return waitForChild(startHelper(planFile, extra));
}

/** A sandbox whose data folder is named "Lumaret", as the real one is, so that its work folders
    lie in the work area that helper mode accepts. */
class PlanFixture : public Sandbox
{
protected:
    PlanFixture() : lumaretData(temp / "Lumaret"), dataEnv("LUMARET_DATA_DIR", lumaretData.getFullPathName())
    {
        dataDir = lumaretData;
        installRoot.createDirectory();
    }

    static InstallPlan::Step step(const String& action, const File& from, const File& to)
    {
        return {action, from, to};
    }

    /** A small bundle with an executable, a relative and a dangling link, and text naming it. */
    static File bundleAt(const File& where, const String& text)
    {
        BundleSpec shape;
        shape.version = text;
        shape.executableText = "#!/bin/sh\necho " + text + "\n";
        shape.files.set("Contents/Resources/text.txt", text);
        shape.linkPath = "Contents/Current";
        shape.linkTarget = "Resources";
        makeBundle(where, shape);
        const auto dangling = where.getChildFile("Contents/Gone").getFullPathName();
        EXPECT_EQ(symlink("/nowhere/at/all", dangling.toRawUTF8()), 0);
        return where;
    }

    static void writePlan(const File& planFile, const InstallPlan& plan)
    {
        planFile.getParentDirectory().createDirectory();
        ASSERT_TRUE(planFile.replaceWithText(juce::JSON::toString(plan.toVar())));
    }

    static juce::MemoryBlock bytesOf(const File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData(block);
        return block;
    }

    File workRoot() const { return dataDir.getChildFile("work"); }
    bool noWorkLeft() const
    {
        return workRoot().findChildFiles(File::findFilesAndDirectories, false).isEmpty();
    }
    /** Everything below the install root, one line per entry, readable in a failure message. */
    String destinations() const { return treeOf(installRoot); }
    static String treeOf(const File& folder) { return describeTree(folder).joinIntoString("\n"); }

    File lumaretData;

private:
    ScopedEnv dataEnv;
};
} // namespace lumaret::test
