/*
 * Isolates tests from the machine and from each other: a temporary folder, environment variables
 * restored on destruction, and a fixture that combines both to redirect the data and install
 * folders. Free functions read, write and generate file contents, give the folders fixed at build
 * time, and run programs.
 */
#include "support/TestSupport.h"

#include "core/Platform.h"

#include <cstdlib>

namespace lumaret::test
{
TempFolder::TempFolder()
{
    folder =
        File::getSpecialLocation(File::tempDirectory).getChildFile("lumaret-test-" + juce::Uuid().toString());
    folder.createDirectory();
    // Canonical, so that paths compared in tests match what the code computes.
    folder = File(folder.getLinkedTarget().getFullPathName());
}

TempFolder::~TempFolder()
{
    // Make everything deletable again, then remove it without following links.
    juce::ChildProcess chmod;
    // X adds the search bit to folders, without which their entries could not be removed, but not
    // to plain files that have no execute bit.
    if (chmod.start(juce::StringArray{"chmod", "-R", "u+rwX", folder.getFullPathName()}))
        chmod.waitForProcessToFinish(10000);
    folder.deleteRecursively();
}

ScopedEnv::ScopedEnv(const char* variable, std::optional<String> value) : name(variable)
{
    // Copied, since the pointer from getenv may not survive the setenv below. An unset variable
    // leaves previous empty, so the destructor unsets it again.
    if (const char* old = std::getenv(variable))
        previous = old;
    if (value)
        setenv(variable, value->toRawUTF8(), 1);
    else
        unsetenv(variable);
}

ScopedEnv::~ScopedEnv()
{
    if (previous)
        setenv(name.c_str(), previous->c_str(), 1);
    else
        unsetenv(name.c_str());
}

// Members are built in declaration order, so temp exists before the paths in it, and the variables
// are restored before the folder is removed.
Sandbox::Sandbox()
    : dataDir(temp / "data"), installRoot(temp / "install"),
      dataEnv("LUMARET_DATA_DIR", dataDir.getFullPathName()),
      rootEnv("LUMARET_INSTALL_ROOT", installRoot.getFullPathName()), apiEnv("LUMARET_API_URL", std::nullopt),
      relaunchEnv("LUMARET_NO_RELAUNCH", String("1"))
{
    platform::setToolFolder(helpersDir());
}

void writeText(const File& file, const String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text, false, false, "\n"));
}

std::string randomBytes(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    juce::Random random((juce::int64)seed);
    for (auto& c : data)
        c = (char)random.nextInt(256);
    return data;
}

std::string contentOf(const File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string((const char*)block.getData(), block.getSize());
}

String readText(const File& file)
{
    return file.loadFileAsString();
}

File buildDir()
{
    return File(LUMARET_BUILD_DIR);
}
File helpersDir()
{
    return File(LUMARET_HELPERS_DIR);
}
File sourceDir()
{
    return File(LUMARET_SOURCE_DIR);
}

int runProgram(const juce::StringArray& command, String* output, int timeoutMs)
{
    juce::ChildProcess child;
    // -1 means not started and -2 killed after the timeout; output is filled only when the program
    // finished.
    if (!child.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    auto text = child.readAllProcessOutput();
    if (!child.waitForProcessToFinish(timeoutMs))
    {
        child.kill();
        return -2;
    }
    if (output != nullptr)
        *output = text;
    return (int)child.getExitCode();
}
} // namespace lumaret::test
