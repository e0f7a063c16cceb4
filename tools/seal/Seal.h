#pragma once

// The seal of a bundle: what Contents/_CodeSignature/CodeResources holds and how it is checked.
// Everything here is pure (no files, no processes), so fuzz targets and tests can call it directly.
//
// The stored document is text, one item per line, in this exact form:
//     lumaret-seal 1
//     identifier <identifier>
//     key <base64 of the raw 32-byte Ed25519 public key>
//     file <x|-> <sha256 hex> <path>        one per regular file, x = executable
//     link <target> <path>                 one per symbolic link
//     signature <base64 of the 64-byte Ed25519 signature>
// Entries are sorted by path (byte order) and unique. Identifier, paths and targets escape '%',
// space, control characters and DEL as %XX, so every field is one word. The signature covers
// every byte before the "signature" line, and only a document in exactly this canonical form is
// accepted, so there is one way to write a given seal.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaret::seal
{
/** One sealed item of a bundle: a regular file or a symbolic link. */
struct Entry
{
    enum class Kind
    {
        file,
        link
    };

    std::string path; // relative to the bundle folder, '/'-separated
    Kind kind = Kind::file;
    bool executable = false; // files only
    std::string sha256;      // files only: lower-case hex
    std::string target;      // links only: the target as stored in the link

    bool operator==(const Entry& other) const;
    bool operator!=(const Entry& other) const { return !(*this == other); }
};

struct Document
{
    std::string identifier;
    std::string publicKey; // raw Ed25519 public key (32 bytes)
    std::vector<Entry> entries;
    std::string signature; // raw Ed25519 signature (64 bytes)
};

/** The seal's place inside a bundle. */
inline constexpr const char* sealPath = "Contents/_CodeSignature/CodeResources";

/** The bytes the signature covers. */
std::string signedBytes(const Document& document);

/** The document as stored: signedBytes followed by the signature line. */
std::string serialise(const Document& document);

/** Reads a stored document. nullopt, with a reason, unless it is in canonical form. The signature
    is not checked here. */
std::optional<Document> parse(std::string_view text, std::string* reason = nullptr);

/** True when the document's signature is valid for its own key. */
bool signatureValid(const Document& document);

/** The team a public key stands for: the first 10 characters of the base32 form (RFC 4648) of the
    SHA-256 of the raw key. Only the holder of the private key can seal for that team. */
std::string teamIdentifier(std::string_view rawPublicKey);

/** A new Ed25519 private key as PEM (PKCS#8), or nullopt when generation failed. */
std::optional<std::string> generatePrivateKeyPem();

/** The raw public key of a PEM Ed25519 private key, or nullopt (with a reason). */
std::optional<std::string> publicKeyOf(std::string_view privateKeyPem, std::string* reason = nullptr);

/** Sets the document's key and signature from a PEM Ed25519 private key. The entries are sorted
    first. False, with a reason, when the key is not usable or an entry cannot be stored. */
bool sign(Document& document, std::string_view privateKeyPem, std::string* reason = nullptr);

/** The symbolic links of one tree (a bundle, an archive), to tell whether a link stays inside it. */
class LinkTree
{
public:
    /** links: each link's path in the tree and its target. Lookups ignore ASCII case, as macOS
        volumes do. */
    explicit LinkTree(const std::vector<std::pair<std::string, std::string>>& links);

    /** Why a link at linkPath with this target would point outside the tree (empty, absolute, too
        long, climbing above the top, or leaving through another link of the tree, followed up to
        40 times), or "" when it stays inside. */
    std::string whyOutside(const std::string& linkPath, const std::string& target) const;

    /** Whether path is itself a link of the tree (ignoring ASCII case). */
    bool isLink(const std::string& path) const;

private:
    bool resolve(std::vector<std::string>& where, const std::string& target, int& hops,
                 std::string& why) const;

    std::map<std::string, std::string> links;
};

/** What a check of a seal found. */
struct Verdict
{
    enum class Status
    {
        valid,
        notSigned,        // no seal
        invalidSignature, // the seal is damaged, not canonical or not signed by its key
        resourcesChanged  // the bundle does not hold exactly the sealed items
    };

    Status status = Status::notSigned;
    std::string reason;               // codesign's wording, without the bundle path in front
    std::vector<std::string> details; // e.g. "file modified: Contents/MacOS/Aurora"
    std::string identifier;           // from a seal with a valid signature
    std::string team;                 // likewise
};

/** A stored seal (sealText; nullopt when the bundle has none) whose signature is valid for its own
    key. Otherwise nullopt, and the verdict says why (notSigned or invalidSignature); on success it
    is valid and names the identifier and team. */
std::optional<Document> signedSeal(const std::optional<std::string>& sealText, Verdict& verdict);

/** Checks a seal that passed signedSeal against the bundle's actual items as scanned and the
    CFBundleIdentifier of its Info.plist ("" when there is none). */
Verdict verifySeal(const Document& seal, const std::vector<Entry>& actual, std::string_view plistIdentifier);

/** Both of the above at once. */
Verdict verifySeal(const std::optional<std::string>& sealText, const std::vector<Entry>& actual,
                   std::string_view plistIdentifier);
} // namespace lumaret::seal
