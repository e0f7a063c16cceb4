/*
 * Computes SHA-256 digests with OpenSSL's EVP interface, from memory or from files read block by
 * block. A single failed flag carries the state: once set, by an error, a cancel or finish itself,
 * later calls add nothing and the digest is empty.
 */
#include "core/Sha256.h"

#include <openssl/evp.h>

#include <vector>

namespace lumaret
{
struct Sha256::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context(std::make_unique<Context>())
{
    failed = context->md == nullptr || EVP_DigestInit_ex(context->md, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

bool Sha256::update(const void* data, size_t bytes)
{
    if (!failed && bytes > 0)
        failed = EVP_DigestUpdate(context->md, data, bytes) != 1;
    return !failed;
}

bool Sha256::updateFromFile(const juce::File& file, juce::int64 bytes, const CancelToken& cancel)
{
    juce::FileInputStream input(file);
    // The assignment marks the whole digest as failed and the negation returns false, in one step.
    if (!input.openedOk())
        return !(failed = true);
    std::vector<char> block(1 << 20);
    while (bytes > 0 && !failed)
    {
        if (cancel.isCancelled())
            return !(failed = true);
        // The block size caps each read, so the cast to int can't overflow: 2.5 MiB is read as 1,
        // 1 and 0.5 MiB at most.
        const int count =
            input.read(block.data(), (int)std::min<juce::int64>(bytes, (juce::int64)block.size()));
        if (count <= 0 || input.getStatus().failed())
            failed = true;
        else
        {
            update(block.data(), (size_t)count);
            bytes -= count;
        }
    }
    return !failed;
}

juce::String Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (failed || EVP_DigestFinal_ex(context->md, digest, &length) != 1)
    {
        failed = true;
        return {};
    }
    failed = true; // finished: nothing more may be added
    return juce::String::toHexString(digest, (int)length, 0).toLowerCase();
}

juce::String sha256Of(const juce::File& file, const CancelToken& cancel)
{
    Sha256 digest;
    // The size is taken once, before reading: a file that shrinks meanwhile fails, and bytes
    // appended later are left out.
    if (!file.existsAsFile() || !digest.updateFromFile(file, file.getSize(), cancel))
        return {};
    return digest.finish();
}
} // namespace lumaret
