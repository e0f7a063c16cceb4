/*
 * Gives a file's size and SHA-256 from a map keyed by path, hashing again only when device, inode,
 * size or modification time differ from the stored entry. A lookup takes these values from stat
 * first, compares them under the lock, and on a miss reads the whole file. An empty string from
 * the hashing means failure: it becomes an empty optional and is not stored, so the next call
 * tries again.
 */
#include "server/PackageDigests.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace lumaret::server
{
String sha256Of(const File& file)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buffer(1 << 20);
    while (ok)
    {
        const auto count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0)
            break;
        // A failed read (count -1) clears ok and ends the loop just as a failed update does, so
        // the descriptor is closed on one path for every outcome.
        ok = count > 0 && EVP_DigestUpdate(context.get(), buffer.data(), (size_t)count) == 1;
    }
    ::close(fd);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    // Group size 0 leaves out the spaces between bytes: 32 bytes give 64 characters.
    return String::toHexString(digest, (int)length, 0);
}

std::optional<PackageDigests::Digest> PackageDigests::of(const File& file)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;

    Entry current;
    current.device = (juce::uint64)info.st_dev;
    current.inode = (juce::uint64)info.st_ino;
    current.size = (int64)info.st_size;
    current.modified = (int64)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;

    {
        std::lock_guard<std::mutex> held(lock);
        const auto found = entries.find(path);
        if (found != entries.end() && found->second.device == current.device &&
            found->second.inode == current.inode && found->second.size == current.size &&
            found->second.modified == current.modified)
            return Digest{current.size, found->second.sha256};
    }

    // Hashed outside the lock: a large package must not hold up requests for the others.
    current.sha256 = sha256Of(file);
    if (current.sha256.isEmpty())
        return std::nullopt;
    {
        std::lock_guard<std::mutex> held(lock);
        // Two threads that miss on the same path both hash it; the later one simply replaces the
        // entry.
        entries[path] = current;
    }
    return Digest{current.size, current.sha256};
}
} // namespace lumaret::server
