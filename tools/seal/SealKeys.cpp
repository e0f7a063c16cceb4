/*
 * Makes Ed25519 keys, derives a team identifier from a public key, and signs and checks a Document
 * with OpenSSL. sign loads the key, stores its public half in the document, sorts the entries, and
 * only then takes signedBytes and signs them. signatureValid takes signedBytes again and checks
 * them against the key the document itself carries, so success ties the content to that key and
 * says nothing of who holds it. OpenSSL objects sit in owning pointers, which free them on the
 * early returns as well.
 */
#include "tools/seal/Seal.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

namespace lumaret::seal
{
namespace
{
struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A key file with a pass phrase must fail, not wait for someone to type one.
int noPassphrase(char*, int, int, void*)
{
    // A negative result is a failed callback to OpenSSL; zero would count as an empty pass phrase.
    return -1;
}

Key loadPrivateKey(std::string_view pem, std::string* reason)
{
    // The BIO reads the caller's bytes in place, without a copy, and the explicit length means
    // that pem needs no terminating zero.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), (int)pem.size()));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!key)
    {
        if (reason != nullptr)
            *reason = "the key file is not a PEM private key";
        return nullptr;
    }
    // Other kinds of key load from PEM just as well, but the fixed sizes below, 32 bytes for a
    // public key and 64 for a signature, hold for Ed25519.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    {
        if (reason != nullptr)
            *reason = "the key is not an Ed25519 key";
        return nullptr;
    }
    return key;
}

std::optional<std::string> rawPublicKey(EVP_PKEY* key)
{
    std::string raw(32, '\0');
    // Carries the buffer's size into the call and the key's size out of it.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, (unsigned char*)raw.data(), &length) != 1 || length != 32)
        return std::nullopt;
    return raw;
}
} // namespace

// Writes the first 50 bits of the key's SHA-256 as ten characters of five bits each, in Base32. A
// digest starting 0xFF 0x00 gives the values 31, 28 and 0, so the identifier starts "74A".
std::string teamIdentifier(std::string_view rawPublicKey)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256((const unsigned char*)rawPublicKey.data(), rawPublicKey.size(), digest);
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string team;
    unsigned buffer = 0;
    int bits = 0;
    for (const unsigned char byte : digest)
    {
        // Old bits fall off the top of the unsigned buffer, which does no harm: at most 4 bits are
        // left over from the byte before, so only the low 12 are read. The tenth character comes
        // out of the seventh byte.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5 && team.size() < 10)
        {
            team += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
        if (team.size() == 10)
            break;
    }
    return team;
}

std::optional<std::string> generatePrivateKeyPem()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &generated) != 1)
        return std::nullopt;
    // Owned from here on, so that the returns below free it.
    Key key(generated);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the PEM is written unencrypted; loadPrivateKey refuses one that needs
    // a pass phrase.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own memory, so the text is copied out before the BIO is freed.
    return std::string(data, (std::size_t)length);
}

std::optional<std::string> publicKeyOf(std::string_view privateKeyPem, std::string* reason)
{
    auto key = loadPrivateKey(privateKeyPem, reason);
    return key ? rawPublicKey(key.get()) : std::nullopt;
}

// Works on the document in place. A failure after the key has loaded can leave a new public key,
// sorted entries or a signature behind, so use the document only when this returns true.
bool sign(Document& document, std::string_view privateKeyPem, std::string* reason)
{
    auto key = loadPrivateKey(privateKeyPem, reason);
    if (!key)
        return false;
    const auto publicKey = rawPublicKey(key.get());
    if (!publicKey)
    {
        if (reason != nullptr)
            *reason = "the key's public half cannot be read";
        return false;
    }
    document.publicKey = *publicKey;
    // verifySeal merges the entries in this order, and sorting puts equal paths side by side for
    // the check below: b, a, b becomes a, b, b, and i = 2 finds the pair.
    std::sort(document.entries.begin(), document.entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    for (std::size_t i = 1; i < document.entries.size(); ++i)
        if (document.entries[i - 1].path == document.entries[i].path)
        {
            if (reason != nullptr)
                *reason = "two items share the path " + document.entries[i].path;
            return false;
        }

    // Taken before the signature is stored, whereas signatureValid takes it afterwards, so
    // signedBytes must not depend on the signature field.
    const auto message = signedBytes(document);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // No digest is named because Ed25519 does its own hashing; OpenSSL offers it only as this
    // single call over the whole message.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), (unsigned char*)signature.data(), &length,
                       (const unsigned char*)message.data(), message.size()) != 1 ||
        length != 64)
    {
        if (reason != nullptr)
            *reason = "signing failed";
        return false;
    }
    document.signature = signature;

    // Refuse to write what could not be read back (a malformed identifier or path).
    std::string why;
    if (!parse(serialise(document), &why))
    {
        if (reason != nullptr)
            *reason = why;
        return false;
    }
    return true;
}

bool signatureValid(const Document& document)
{
    // Checked first because the call below reads 32 bytes whatever the string's length.
    if (document.publicKey.size() != 32 || document.signature.size() != 64)
        return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        (const unsigned char*)document.publicKey.data(), 32));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    const auto message = signedBytes(document);
    // Only 1 means a match: a mismatch gives 0, and other errors can be negative, which a plain
    // truth test would accept.
    return EVP_DigestVerify(context.get(), (const unsigned char*)document.signature.data(),
                            document.signature.size(), (const unsigned char*)message.data(),
                            message.size()) == 1;
}
} // namespace lumaret::seal
