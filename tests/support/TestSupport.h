#pragma once

#include "core/Juce.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lumaret::test
{
using juce::File;
using juce::String;

/** A fresh folder under the system's temporary folder, removed with everything in it. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const File& path() const { return folder; }
    File operator/(const String& relative) const { return folder.getChildFile(relative); }

private:
    File folder;
};

/** Sets (or, with nullopt, unsets) an environment variable and restores it afterwards. */
class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<String> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

/** Every test that touches the disk: data folder and install root inside a temporary folder,
    no server address from the outside, the build's stand-in tools. */
class Sandbox : public ::testing::Test
{
protected:
    Sandbox();

    TempFolder temp;
    File dataDir;
    File installRoot;

private:
    ScopedEnv dataEnv, rootEnv, apiEnv, relaunchEnv;
};

void writeText(const File& file, const String& text);

/** `size` bytes of noise, the same for the same seed. */
std::string randomBytes(size_t size, unsigned seed = 7);

/** The whole file as bytes. */
std::string contentOf(const File& file);
String readText(const File& file);

/** The build folder, the bundle's stand-in tools and the source tree. */
File buildDir();
File helpersDir();
File sourceDir();

/** Runs a program with arguments (no shell); returns its exit code and fills output. */
int runProgram(const juce::StringArray& command, String* output = nullptr, int timeoutMs = 60000);
} // namespace lumaret::test
