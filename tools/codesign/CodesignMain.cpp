// Stand-in for /usr/bin/codesign. Answers the command lines the manager and its packaging use:
//     codesign --verify --deep --strict PATH
//     codesign -dv --verbose=2 PATH
//     codesign --sign KEYFILE PATH      (ours: seals PATH with a PEM Ed25519 private key)
// The seal covers every file of the bundle, so a deep check is the same as a shallow one.

#include "tools/seal/BundleSeal.h"
#include "tools/seal/Plist.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using namespace lumaret;

// Caps how many detail lines a failed check prints: with 23 details, verify prints the first 20
// and then "(3 more)".
constexpr std::size_t maxDetailLines = 20;

// Exit code 2 is kept for a command line that can't be carried out; a failed check, display or
// signing returns 1, so a caller can tell the two apart.
int usage(const std::string& why)
{
    std::cerr
        << "codesign: " << why
        << " (supported: --verify [--deep] [--strict] PATH, -dv [--verbose=N] PATH, --sign KEYFILE PATH)"
        << std::endl;
    return 2;
}

// Normalising keeps a trailing slash, which leaves the path without a file name. Dropping it turns
// "/x/Foo.app/" into "/x/Foo.app", so that display still finds the stem "Foo" and the extension
// ".app".
std::string absolute(const std::string& path)
{
    std::error_code ignored;
    auto full = fs::absolute(path, ignored).lexically_normal();
    if (!full.has_filename() && full.has_parent_path())
        full = full.parent_path();
    return full.string();
}

// Prints nothing and returns 0 when the seal holds. Otherwise the reason and its details go to
// stderr and the result is 1, also when the path doesn't exist.
int verify(const std::string& path)
{
    std::error_code ignored;
    if (!fs::exists(path, ignored))
    {
        std::cerr << path << ": No such file or directory" << std::endl;
        return 1;
    }
    const auto verdict = seal::verifyBundle(path);
    if (verdict.status == seal::Verdict::Status::valid)
        return 0;
    std::cerr << path << ": " << verdict.reason << std::endl;
    for (std::size_t i = 0; i < verdict.details.size() && i < maxDetailLines; ++i)
        std::cerr << verdict.details[i] << std::endl;
    if (verdict.details.size() > maxDetailLines)
        std::cerr << "(" << verdict.details.size() - maxDetailLines << " more)" << std::endl;
    return 1;
}

// Writes its whole report to stderr, as codesign does for -d, so a caller that captures only
// stdout gets nothing. An unsealed bundle still gets a report, with "TeamIdentifier=not set" and
// the reason, but the result is 1.
int display(const std::string& path)
{
    std::error_code ignored;
    if (!fs::exists(path, ignored))
    {
        std::cerr << path << ": No such file or directory" << std::endl;
        return 1;
    }
    const auto bundle = absolute(path);
    const auto info = bundle + "/Contents/Info.plist";
    const auto executable = plist::stringValue(info, "CFBundleExecutable");
    std::size_t files = 0;
    seal::Verdict verdict;
    // This reason stands when the path is a plain file; for a folder, readSeal replaces the whole
    // verdict and also fills in the file count.
    verdict.reason = "code object is not signed at all";
    if (fs::is_directory(bundle, ignored))
        verdict = seal::readSeal(bundle, &files);

    // The identifier comes from the seal first, then from the bundle itself, and last from the
    // folder name without its extension, so "Foo.app" gives "Foo".
    auto identifier = verdict.identifier;
    if (identifier.empty())
        identifier = seal::bundleIdentifier(bundle);
    if (identifier.empty())
        identifier = fs::path(bundle).stem().string();
    auto extension = fs::path(bundle).extension().string();
    // The cast to unsigned char matters: tolower is undefined for the negative values that
    // non-ASCII bytes have where char is signed.
    for (auto& c : extension)
        c = (char)std::tolower((unsigned char)c);
    const bool app = extension == ".app";

    std::ostringstream out;
    out << "Executable=" << (executable.empty() ? bundle : bundle + "/Contents/MacOS/" + executable) << "\n";
    out << "Identifier=" << identifier << "\n";
    out << "Format=" << (app ? "app bundle" : "bundle") << "\n";
    if (verdict.status == seal::Verdict::Status::valid)
    {
        out << "Signature size=64\n";
        out << "Authority=Ed25519 key of team " << verdict.team << "\n";
        out << "TeamIdentifier=" << verdict.team << "\n";
        out << "Sealed Resources files=" << files << "\n";
    }
    else
    {
        out << "TeamIdentifier=not set\n";
        out << path << ": " << verdict.reason << "\n";
    }
    std::cerr << out.str() << std::flush;
    return verdict.status == seal::Verdict::Status::valid ? 0 : 1;
}

// Reads the key file whole and hands its text to sealBundle, which does the signing and explains a
// refusal through why. Returns 1 for an unreadable key file as well as for a failed sealing.
int signBundle(const std::string& keyFile, const std::string& path)
{
    std::ifstream in(keyFile, std::ios::binary);
    if (!in)
    {
        std::cerr << "codesign: can't read the key file " << keyFile << std::endl;
        return 1;
    }
    std::ostringstream key;
    key << in.rdbuf();
    std::string why;
    if (!seal::sealBundle(path, key.str(), &why))
    {
        std::cerr << path << ": " << why << std::endl;
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The one operation of this run; none means that no option has chosen it yet.
    enum class Mode
    {
        none,
        verify,
        display,
        sign
    } mode = Mode::none;
    std::string keyFile, path;

    // Accepts the first operation and repeats of the same one, but refuses a switch to another:
    // "--verify --verify" passes, "--verify -d" doesn't.
    auto choose = [&](Mode wanted)
    {
        if (mode != Mode::none && mode != wanted)
            return false;
        mode = wanted;
        return true;
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Stays true for options that are accepted without effect. The order of options counts for
        // -v: "-d -v" is a display, while "-v -d" first chooses a check and then fails on the
        // conflict.
        bool ok = true;
        if (arg == "--verify")
            ok = choose(Mode::verify);
        else if (arg == "--deep" || arg == "--strict")
            ok = true;
        else if (arg == "-d" || arg == "--display")
            ok = choose(Mode::display);
        else if (arg == "-dv" || arg == "-dvv")
            ok = choose(Mode::display);
        else if (arg == "-v") // after -d it asks for detail, otherwise for a check: as codesign reads it
            ok = mode == Mode::display || choose(Mode::verify);
        else if (arg == "--verbose" || arg.rfind("--verbose=", 0) == 0)
            ok = true; // the display always gives the detail the manager reads
        else if (arg == "--sign" || arg == "-s")
        {
            // The argument after --sign is taken as the key file whatever it looks like, and the
            // extra step of i keeps it from being read as an option or as the path. With nothing
            // after --sign, ok turns false.
            ok = choose(Mode::sign) && i + 1 < argc;
            if (ok)
                keyFile = argv[++i];
        }
        else if (!arg.empty() && arg[0] == '-')
            return usage("unsupported option " + arg);
        else if (path.empty())
            path = arg;
        else
            return usage("only one path is supported");
        if (!ok)
            return usage("conflicting or incomplete options");
    }
    // Options such as --deep or --verbose choose no operation, so a command line with only those
    // and a path ends here.
    if (mode == Mode::none)
        return usage("no operation given");
    if (path.empty())
        return usage("no path given");

    switch (mode)
    {
    case Mode::verify:
        return verify(path);
    case Mode::display:
        return display(path);
    case Mode::sign:
        return signBundle(keyFile, path);
    case Mode::none:
        break;
    }
    // Reached only for Mode::none, which the test above has already turned away; it gives every
    // way out of the switch a result.
    return 2;
}
