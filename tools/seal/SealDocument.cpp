/*
 * Converts a seal between its Document form and the stored text, and refuses text that isn't
 * spelled canonically. signedBytes builds the part under the signature and serialise adds the
 * signature line. parse takes the text apart line by line, checks each field, then serialises the
 * result and compares it with the input. The escaping and base64 helpers come in matching pairs,
 * so a change to one side must be made to the other or parse will reject what serialise writes.
 */
#include "tools/seal/ArchiveCheck.h"
#include "tools/seal/Seal.h"

#include <openssl/evp.h>

#include <algorithm>

namespace lumaret::seal
{
namespace
{
// The newline belongs to the comparison: "lumaret-seal 10" must not pass as version 1.
constexpr std::string_view header = "lumaret-seal 1\n";

// Escaping space and newline keeps a field from spilling into the next word or line, and escaping
// '%' keeps the decoding unambiguous. Bytes from 0x80 up stay as they are, so UTF-8 names remain
// readable.
bool needsEscape(unsigned char c)
{
    return c <= 0x20 || c == 0x7f || c == '%';
}

std::string escape(std::string_view text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, because a negative char would give a negative index into digits. A space, 0x20,
    // splits into 2 and 0 and becomes "%20".
    for (const unsigned char c : text)
    {
        if (needsEscape(c))
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        else
            out += (char)c;
    }
    return out;
}

// Lower-case digits are refused, as escape writes upper case.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        // Two digits must follow: in "a%2" the '%' is at 1 and 1 + 2 reaches the size 3, so it is
        // refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += (char)(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string base64(std::string_view bytes)
{
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends. A 32-byte key needs 4 * 11 + 1 = 45, and the resize leaves 44.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock((unsigned char*)out.data(), (const unsigned char*)bytes.data(), (int)bytes.size());
    out.resize((std::size_t)std::max(length, 0));
    return out;
}

std::optional<std::string> unbase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock((unsigned char*)out.data(), (const unsigned char*)text.data(), (int)text.size());
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: 44 characters ending in one '=' decode to 33,
    // and taking off the padding gives the 32 of a key.
    std::size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    out.resize((std::size_t)length - padding);
    // "QQ==" and "QR==" both decode to "A", as the unused low bits are dropped; encoding again
    // admits just the first.
    if (base64(out) != text) // one spelling per value
        return std::nullopt;
    return out;
}

bool isHexDigest(std::string_view text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Splits at single spaces and keeps empty words, so a doubled space changes the word count and
// parse refuses the line. There is at least one word even for an empty line. The views point into
// the caller's text.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;)
    {
        const auto end = line.find(' ', start);
        out.push_back(
            line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

bool fail(std::string* reason, const std::string& why)
{
    if (reason != nullptr)
        *reason = why;
    return false;
}

bool validEntryPath(const std::string& path)
{
    // Only clean relative paths: what pathComponents keeps must spell the path exactly.
    const auto parts = pathComponents(path);
    std::string joined;
    for (const auto& part : parts)
        joined += (joined.empty() ? "" : "/") + part;
    return !parts.empty() && joined == path && path != sealPath;
}
} // namespace

bool Entry::operator==(const Entry& other) const
{
    return path == other.path && kind == other.kind && executable == other.executable &&
           sha256 == other.sha256 && target == other.target;
}

// Writes the entries in the order given; they must already be sorted and unique, or parse will
// refuse the result.
std::string signedBytes(const Document& document)
{
    std::string out(header);
    out += "identifier " + escape(document.identifier) + "\n";
    out += "key " + base64(document.publicKey) + "\n";
    for (const auto& entry : document.entries)
    {
        if (entry.kind == Entry::Kind::file)
            out += std::string("file ") + (entry.executable ? "x " : "- ") + entry.sha256 + " " +
                   escape(entry.path) + "\n";
        else
            out += "link " + escape(entry.target) + " " + escape(entry.path) + "\n";
    }
    return out;
}

std::string serialise(const Document& document)
{
    return signedBytes(document) + "signature " + base64(document.signature) + "\n";
}

std::optional<Document> parse(std::string_view text, std::string* reason)
{
    auto refuse = [&](const std::string& why) -> std::optional<Document>
    {
        fail(reason, why);
        return std::nullopt;
    };
    if (text.substr(0, header.size()) != header)
        return refuse("not a seal document");
    // The header matched, so text isn't empty here. The final newline also guarantees that each
    // find below succeeds.
    if (text.back() != '\n')
        return refuse("the seal is truncated");

    std::vector<std::string_view> lines;
    for (std::size_t start = header.size(); start < text.size();)
    {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Identifier, key and signature are the minimum; with exactly three lines the seal has no
    // entries, which is accepted.
    if (lines.size() < 3)
        return refuse("the seal is truncated");

    Document document;
    const auto identifierWords = words(lines.front());
    if (identifierWords.size() != 2 || identifierWords[0] != "identifier")
        return refuse("the seal has no identifier");
    const auto identifier = unescape(identifierWords[1]);
    if (!identifier || identifier->empty())
        return refuse("the seal's identifier is malformed");
    document.identifier = *identifier;

    const auto keyWords = words(lines[1]);
    const auto key = keyWords.size() == 2 && keyWords[0] == "key" ? unbase64(keyWords[1]) : std::nullopt;
    if (!key || key->size() != 32)
        return refuse("the seal's key is malformed");
    document.publicKey = *key;

    const auto signatureWords = words(lines.back());
    const auto signature = signatureWords.size() == 2 && signatureWords[0] == "signature"
                               ? unbase64(signatureWords[1])
                               : std::nullopt;
    if (!signature || signature->size() != 64)
        return refuse("the seal's signature is malformed");
    document.signature = *signature;

    for (std::size_t i = 2; i + 1 < lines.size(); ++i)
    {
        const auto parts = words(lines[i]);
        Entry entry;
        std::optional<std::string> path;
        if (parts.size() == 4 && parts[0] == "file" && (parts[1] == "x" || parts[1] == "-") &&
            isHexDigest(parts[2]))
        {
            entry.executable = parts[1] == "x";
            entry.sha256 = std::string(parts[2]);
            path = unescape(parts[3]);
        }
        else if (parts.size() == 3 && parts[0] == "link")
        {
            entry.kind = Entry::Kind::link;
            const auto target = unescape(parts[1]);
            if (!target || target->empty())
                return refuse("the seal has a malformed link on line " + std::to_string(i + 2));
            entry.target = *target;
            path = unescape(parts[2]);
        }
        // A line matching neither form leaves path unset and is refused here too.
        if (!path || !validEntryPath(*path))
            return refuse("the seal has a malformed entry on line " + std::to_string(i + 2));
        entry.path = *path;
        // Strictly rising, so a repeated path is refused as well as a misplaced one.
        if (!document.entries.empty() && !(document.entries.back().path < entry.path))
            return refuse("the seal's entries are not in order");
        document.entries.push_back(std::move(entry));
    }

    // Catches spellings that decode well but that escape wouldn't write, such as "%41" for "A". It
    // also means the signed bytes can be rebuilt from the document later.
    if (serialise(document) != text)
        return refuse("the seal is not in canonical form");
    return document;
}
} // namespace lumaret::seal
