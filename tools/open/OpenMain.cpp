// Stand-in for /usr/bin/open. Answers the one command line the manager uses:
//     open PATH
// An app bundle (a folder ending ".app") starts its Contents/MacOS/<CFBundleExecutable>, detached;
// anything else goes to the desktop's opener, xdg-open, as a single argument (no shell).

#include "core/Processes.h"
#include "tools/seal/Plist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

namespace
{
namespace fs = std::filesystem;

int fail(const std::string& why)
{
    std::cerr << "open: " << why << std::endl;
    return 1;
}

bool isAppBundle(const fs::path& path)
{
    auto extension = path.extension().string();
    for (auto& c : extension)
        c = (char)std::tolower((unsigned char)c);
    std::error_code ignored;
    return extension == ".app" && fs::is_directory(path, ignored);
}

int openApp(const fs::path& bundle)
{
    auto name =
        lumaret::plist::stringValue((bundle / "Contents" / "Info.plist").string(), "CFBundleExecutable");
    if (name.empty())
        name = bundle.stem().string(); // what macOS falls back to as well
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return fail(bundle.string() + ": the bundle names an invalid executable");

    const auto executable = bundle / "Contents" / "MacOS" / name;
    struct stat info
    {
    };
    if (stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(executable.c_str(), X_OK) != 0)
        return fail(bundle.string() + ": the application has no executable at Contents/MacOS/" + name);
    if (!lumaret::startDetached(juce::StringArray{juce::String::fromUTF8(executable.c_str())}))
        return fail("can't start " + executable.string());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-')
        return fail("only opening one path is supported: open PATH");

    std::error_code error;
    auto path = fs::absolute(argv[1], error).lexically_normal();
    if (!path.has_filename() && path.has_parent_path())
        path = path.parent_path(); // "Foo.app/" names the bundle too
    if (error || !fs::exists(path, error))
        return fail("The file " + std::string(argv[1]) + " does not exist.");
    if (isAppBundle(path))
        return openApp(path);

    // An absolute path, so it can't be taken for an option of the opener.
    if (!lumaret::startDetached(juce::StringArray{"xdg-open", juce::String::fromUTF8(path.c_str())}))
        return fail("can't start xdg-open to open " + path.string());
    return 0;
}
