/*
 * Seals a bundle on disk and checks a sealed one, doing the file work around the pure functions of
 * Seal.h. Both directions go through scanBundle, which turns the folder into sorted entries with
 * hashes. Sealing then checks the links, signs a Document and hands its text to writeSeal.
 * Verifying reads the stored text, has its signature checked and then compares a fresh scan with
 * the sealed entries. No state is kept between calls; the seal file is what links the two.
 */
#include "tools/seal/BundleSeal.h"

#include "tools/seal/Plist.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace lumaret::seal
{
namespace fs = std::filesystem;

namespace
{
// 512 MiB. readSealText sizes its buffer from the file's length, so this bounds the allocation; a
// larger file gives "", like a folder or link in the seal's place.
constexpr std::size_t maxSealBytes = 512u << 20;

// Owns a descriptor, so the early returns below need no close of their own. A failed open leaves
// fd negative, which is not closed. Don't copy one, or the same descriptor would be closed twice.
struct FileCloser
{
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            close(fd);
    }
};

std::string hex(const unsigned char* bytes, std::size_t count)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Hashes a regular file in 1 MiB reads; never follows a link put in its place meanwhile.
bool hashFile(const fs::path& path, Entry& entry, std::string& error)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO. The type
    // is then checked with fstat on the descriptor, so the answer is about the file that is read,
    // not whatever the path names later.
    FileCloser file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    struct stat info
    {
    };
    if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        error = "can't read " + path.string();
        return false;
    }
    // Just the owner's execute bit counts: mode 0744 is executable, 0655 is not.
    entry.executable = (info.st_mode & S_IXUSR) != 0;

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    {
        error = "can't hash files";
        return false;
    }
    std::vector<unsigned char> buffer(1 << 20);
    for (;;)
    {
        const auto count = read(file.fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
        {
            error = "can't read " + path.string();
            return false;
        }
        if (count == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), (std::size_t)count);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    entry.sha256 = hex(digest, length);
    return true;
}

// The fallback identifier. "/apps/Aurora.app/" has no filename because of its trailing slash, so
// the parent step gives "/apps/Aurora.app" and the stem "Aurora".
std::string bundleName(const std::string& bundle)
{
    auto path = fs::path(bundle).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    return path.stem().string();
}

// Follows links, so the bundle folder itself may be reached through one. Errors count as "not a
// folder" instead of throwing.
bool isFolder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// The seal's text; nullopt when there is no seal, "" when something else stands in its place.
std::optional<std::string> readSealText(const std::string& bundle)
{
    const auto path = fs::path(bundle) / sealPath;
    struct stat info
    {
    };
    // lstat merely settles whether something is there, dangling links included. From here on a
    // failure returns "", so that a damaged seal is not taken for an unsigned bundle.
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    FileCloser file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (std::size_t)info.st_size > maxSealBytes)
        return std::string();
    std::string text((std::size_t)info.st_size, '\0');
    std::size_t done = 0;
    while (done < text.size())
    {
        const auto count = read(file.fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A zero count before the expected size means the file shrank while being read; half a
        // seal is not returned.
        if (count <= 0)
            return std::string();
        done += (std::size_t)count;
    }
    return text;
}

// Unlike isFolder, a link to a folder doesn't count, so writeSeal can't be led outside the bundle
// by a linked Contents or _CodeSignature.
bool isRealFolder(const fs::path& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeSeal(const std::string& bundle, const std::string& text, std::string& error)
{
    const auto contents = fs::path(bundle) / "Contents";
    const auto folder = contents / "_CodeSignature";
    std::error_code ignored;
    // Contents comes first because create_directory makes one level at a time. Its error can be
    // ignored, as isRealFolder decides the outcome either way.
    for (const auto& path : {contents, folder})
    {
        if (!fs::exists(fs::symlink_status(path, ignored)))
            fs::create_directory(path, ignored);
        if (!isRealFolder(path))
        {
            error = path.string() + " is not a folder";
            return false;
        }
    }

    // Written beside and renamed over, so a reader never sees half a seal and a link in its
    // place is replaced, not followed.
    const auto target = fs::path(bundle) / sealPath;
    // In the target's own folder, so the rename stays on one volume; the process id keeps two
    // sealing processes from sharing a name. The unlink clears a leftover of the same name, on
    // which O_EXCL would fail.
    const auto temporary = folder / (".CodeResources." + std::to_string(getpid()));
    unlink(temporary.c_str());
    FileCloser file{open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    bool written = file.fd >= 0;
    // write may take fewer bytes than asked, so the loop resumes at done. A zero count is treated
    // as failure, otherwise it could spin forever.
    for (std::size_t done = 0; written && done < text.size();)
    {
        const auto count = write(file.fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += written ? (std::size_t)count : 0;
    }
    // The data is flushed before the rename, so that a crash doesn't leave the final name on
    // unwritten contents.
    written = written && fsync(file.fd) == 0;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0)
    {
        unlink(temporary.c_str());
        error = "can't write " + target.string();
        return false;
    }
    return true;
}
} // namespace

// Errors end the walk at once and may leave entries partly filled, so callers must look at error
// before using them. Folders are walked but not recorded: adding an empty one leaves the scan
// unchanged.
Scan scanBundle(const std::string& bundle)
{
    Scan scan;
    if (!isFolder(bundle))
    {
        scan.error = bundle + " is not a folder";
        return scan;
    }
    const fs::path root(bundle);
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error), end;
    for (; !error && walk != end; walk.increment(error))
    {
        const auto& path = walk->path();
        const auto relative = path.lexically_relative(root).generic_string();
        // The seal can't contain its own hash. It is skipped before its type is looked at, so a
        // link in its place is left out too.
        if (relative == sealPath)
            continue;
        const auto status = walk->symlink_status(error);
        if (error)
            break;
        Entry entry;
        entry.path = relative;
        if (fs::is_symlink(status))
        {
            entry.kind = Entry::Kind::link;
            entry.target = fs::read_symlink(path, error).string();
            if (error)
                break;
        }
        else if (fs::is_regular_file(status))
        {
            if (!hashFile(path, entry, scan.error))
                return scan;
        }
        else if (fs::is_directory(status))
            continue;
        else
        {
            scan.error = "unsupported file type: " + path.string();
            return scan;
        }
        scan.entries.push_back(std::move(entry));
    }
    if (error)
    {
        scan.error = "can't read " + bundle + ": " + error.message();
        return scan;
    }
    // Directory order is unspecified, while parse demands strictly rising paths.
    std::sort(scan.entries.begin(), scan.entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return scan;
}

std::string bundleIdentifier(const std::string& bundle)
{
    return plist::stringValue((fs::path(bundle) / "Contents" / "Info.plist").string(), "CFBundleIdentifier");
}

// Nothing is written until the scan, the links and the signature have all succeeded, so a failure
// in those steps leaves an existing seal as it was.
bool sealBundle(const std::string& bundle, const std::string& privateKeyPem, std::string* reason)
{
    auto fail = [&](const std::string& why)
    {
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    if (!isFolder(bundle))
        return fail(bundle + " is not a bundle folder");

    Document document;
    document.identifier = bundleIdentifier(bundle);
    if (document.identifier.empty()) // as the real tool does for bundles without an identifier
        document.identifier = bundleName(bundle);

    auto scan = scanBundle(bundle);
    if (!scan.error.empty())
        return fail(scan.error);

    std::vector<std::pair<std::string, std::string>> links;
    for (const auto& entry : scan.entries)
        if (entry.kind == Entry::Kind::link)
            links.emplace_back(entry.path, entry.target);
    // The tree needs all links before the first is judged, since one link may leave the bundle by
    // way of another. A link Contents/a with target "../../x" is refused: the first ".." reaches
    // the top, the second climbs above it.
    const LinkTree tree(links);
    for (const auto& [path, target] : links)
        if (const auto why = tree.whyOutside(path, target); !why.empty())
            return fail("the symbolic link " + path + " points outside the bundle (its target " + why + ")");

    document.entries = std::move(scan.entries);
    std::string why;
    if (!sign(document, privateKeyPem, &why))
        return fail(why);
    if (!writeSeal(bundle, serialise(document), why))
        return fail(why);
    return true;
}

Verdict readSeal(const std::string& bundle, std::size_t* entryCount)
{
    Verdict verdict;
    const auto seal = signedSeal(readSealText(bundle), verdict);
    // entryCount is left untouched when the signature check fails, so callers should initialise
    // it.
    if (seal && entryCount != nullptr)
        *entryCount = seal->entries.size();
    return verdict;
}

Verdict verifyBundle(const std::string& bundle)
{
    Verdict verdict;
    // The signature first: no need to hash a whole bundle whose seal is already wrong.
    const auto seal = signedSeal(isFolder(bundle) ? readSealText(bundle) : std::nullopt, verdict);
    if (!seal)
        return verdict;

    const auto scan = scanBundle(bundle);
    // A bundle that can't be scanned completely can't be shown to match, so it is reported as
    // changed, with the scan's error as the detail.
    if (!scan.error.empty())
    {
        verdict.status = Verdict::Status::resourcesChanged;
        verdict.reason = "a sealed resource is missing or invalid";
        verdict.details.push_back(scan.error);
        return verdict;
    }
    return verifySeal(*seal, scan.entries, bundleIdentifier(bundle));
}
} // namespace lumaret::seal
