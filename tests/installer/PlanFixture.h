#pragma once

#include "installer/Installer.h"
#include "support/Bundles.h"
#include "support/PrivateMounts.h"
#include "support/TestSupport.h"
#include "support/Trees.h"

#include <string>
#include <vector>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumaret::test
{
/** How a child program ended, or that it stopped itself. */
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

/** Starts a program with arguments and this process's environment. */
inline pid_t startChild(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << argv[0];
    return pid;
}

/** Starts the manager in helper mode on a plan file. */
inline pid_t startHelper(const File& planFile)
{
    return startChild({lumaretBinary().getFullPathName().toStdString(), "--apply-plan",
                       planFile.getFullPathName().toStdString()});
}

/** Starts lumaret-plan-driver on a plan file: it applies the plan as the helper mode does and
    kills itself ("--kill-after") or stops ("--stop-after") after operation `when` (or "every"). */
inline pid_t startDriver(const File& planFile, const std::string& mode, const std::string& when)
{
    return startChild({LUMARET_PLAN_DRIVER, mode, when, planFile.getFullPathName().toStdString()});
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

inline ChildEnd runHelper(const File& planFile)
{
    return waitForChild(startHelper(planFile));
}

/** Applies a plan through the driver, which kills itself right after file operation `operation`
    (or runs to its end when the plan has fewer). */
inline ChildEnd runKilledAfter(const File& planFile, int operation)
{
    return waitForChild(startDriver(planFile, "--kill-after", std::to_string(operation)));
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
        return {InstallPlan::Step::actionNamed(action), from, to};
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

    /** A path below the install root ("vst3/A.vst3"). */
    File dest(const String& relative) const { return installRoot.getChildFile(relative); }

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

/** A plan fixture with one work folder made, as an install makes it: new items go into `staged`,
    and `plan` keeps its backups in the folder's "backup". */
class PlanWorkFixture : public PlanFixture
{
protected:
    PlanWorkFixture() : work(Installer::createWorkFolder()), staged(work.getChildFile("staged"))
    {
        plan.backupDir = work.getChildFile("backup");
    }

    File work, staged;
    InstallPlan plan;
};
} // namespace lumaret::test
