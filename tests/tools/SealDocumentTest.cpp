/*
 * Tests the seal's text format, the link rules and the archive checks by calling their functions
 * directly, without running the helper programs. Most seal tests start from signedDocument, which
 * gives a small signed document to serialise, parse back or alter. The archive tests hand
 * checkEntries a listing built by hand, and the last one gets its listing from a real zip through
 * listZip. A refusal is reported as text, where an empty string means that nothing is wrong.
 */
#include "support/Bundles.h"

#include "tools/seal/ArchiveCheck.h"
#include "tools/seal/Seal.h"

#include <functional>

namespace lumaret::test
{
namespace
{
using seal::ArchiveEntry;
using seal::Entry;

// The entries are added out of order on purpose, since signing sorts them, and one name holds a
// space and a percent sign to exercise escaping. Tests that use an index must count in the sorted
// order.
seal::Document signedDocument()
{
    seal::Document document;
    document.identifier = "com.example.aurora";
    // A file has an execute mark and a digest of 64 hexadecimal digits but no target; a link has a
    // target but no digest.
    document.entries.push_back({"Contents/MacOS/Aurora", Entry::Kind::file, true, std::string(64, 'a'), {}});
    document.entries.push_back({"Contents/Current", Entry::Kind::link, false, {}, "Resources"});
    document.entries.push_back(
        {"Contents/Resources/my file%.txt", Entry::Kind::file, false, std::string(64, 'b'), {}});
    const auto key = seal::generatePrivateKeyPem();
    // The && keeps an empty key from being dereferenced when none could be generated.
    EXPECT_TRUE(key && seal::sign(document, *key));
    return document;
}

TEST(SealDocument, RoundTripsAndEscapesSpacesAndPercent)
{
    const auto document = signedDocument();
    const auto text = seal::serialise(document);
    EXPECT_TRUE(juce::String(text).contains(" Contents/Resources/my%20file%25.txt\n")) << text;

    const auto parsed = seal::parse(text);
    ASSERT_TRUE(parsed.has_value());
    // Equal entries mean that the escaped name was turned back into its original form.
    EXPECT_EQ(parsed->entries, document.entries);
    EXPECT_EQ(parsed->entries.front().path, "Contents/Current"); // sorted when signed
    EXPECT_TRUE(seal::signatureValid(*parsed));
}

// Only one spelling of a seal is accepted, so the signed bytes mean one thing.
TEST(SealDocument, RefusesEveryNonCanonicalSpelling)
{
    const std::string text = seal::serialise(signedDocument());
    // Changes the first match only. A search text that isn't found fails the test, so no variant
    // can silently equal the valid seal.
    auto replaced = [&](const std::string& from, const std::string& to)
    {
        auto copy = text;
        const auto at = copy.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? copy : copy.replace(at, from.size(), to);
    };
    const std::string variants[] = {
        replaced("lumaret-seal 1", "lumaret-seal 2"),
        replaced("my%20file", "my file"),     // raw space
        replaced("%25", "%"),                 // raw percent
        replaced("my%20file", "my%2file"),    // broken escape
        replaced("my%20file", "m%79%20file"), // needless escape
        replaced("\nlink ", "\nlink  "),      // double space
        replaced("Contents/Current\n", "Contents/Current\r\n"),
        replaced("Contents/Current", "Contents/../Current"),
        replaced("Contents/Current", "/Contents/Current"),
        replaced("Contents/Current", "Contents/_CodeSignature/CodeResources"),
        replaced("file x " + std::string(64, 'a'), "file x " + std::string(64, 'A')),
        replaced("file x ", "file y "),
        text.substr(0, text.size() - 1), // no final newline
        text + "\n",
        "x" + text,
    };
    for (const auto& variant : variants)
    {
        std::string reason;
        EXPECT_FALSE(seal::parse(variant, &reason).has_value()) << variant;
        // The caller must also learn why the text was refused.
        EXPECT_FALSE(reason.empty());
    }

    // Entries out of order or repeated.
    auto lines = juce::StringArray::fromLines(juce::String(text));
    lines.strings.swap(3, 4);
    EXPECT_FALSE(seal::parse((lines.joinIntoString("\n")).toStdString()).has_value());
    lines.set(4, lines[3]);
    EXPECT_FALSE(seal::parse((lines.joinIntoString("\n")).toStdString()).has_value());
}

TEST(SealDocument, TheSignatureCoversEveryField)
{
    const auto original = signedDocument();
    // Indexes follow the sorted order: 0 is the link, 1 the executable, 2 the resource. Each
    // change leaves the old signature in place, so it must stop matching.
    const std::function<void(seal::Document&)> changes[] = {
        [](seal::Document& d) { d.identifier = "com.example.other"; },
        [](seal::Document& d) { d.entries[1].executable = false; },
        [](seal::Document& d) { d.entries[0].target = "MacOS"; },
        [](seal::Document& d) { d.entries.pop_back(); },
        [](seal::Document& d) { d.entries[2].path = "Contents/Resources/other.txt"; },
    };
    for (const auto& change : changes)
    {
        // Working on a copy keeps the changes from adding up, so each one has to break the
        // signature alone.
        auto document = original;
        change(document);
        EXPECT_FALSE(seal::signatureValid(document));
    }
}

// The identifier is made of five-bit groups from the start of the digest, ten in all. The bytes 66
// 68 begin with 01100 and 11001, or 12 and 25, which are M and Z.
TEST(SealDocument, TeamIdentifierIsBase32OfTheKeyDigest)
{
    // SHA-256 of 32 zero bytes starts 66 68 7a ad f8 62 bd 77 6c 8f c1 8b 8e 9f 8e 20.
    EXPECT_EQ(seal::teamIdentifier(std::string(32, '\0')), "MZUHVLPYMK");
}

TEST(LinkTree, TellsLinksThatStayFromLinksThatLeave)
{
    // These are the links the tree knows about: p/q/d leads to e at the top, and loop leads to
    // itself. Targets that pass through them must be followed, not just shortened as text.
    const seal::LinkTree tree({{"p/q/d", "../../e"}, {"Contents/Current", "Versions/A"}, {"loop", "loop"}});
    const struct
    {
        const char* path;
        const char* target;
        // Empty when the link stays inside.
        const char* why;
    } cases[] = {
        {"Contents/Current", "Versions/A", ""},
        {"a/b", "../c", ""},
        {"a/b", "./", ""},
        {"a/b", "../..", "leaves the tree"},
        {"top", "..", "leaves the tree"},
        {"a/b", "/etc", "is absolute"},
        {"a/b", "", "is empty"},
        {"p/q/x", "d/x", ""},
        {"p/q/x", "d/../../..", "leaves the tree"}, // lexically inside, really outside
        {"p/q/x", "D/../../..", "leaves the tree"}, // macOS ignores case
        {"x", "loop", "loops"},
    };
    // For p/q/x with d/../../.. the text alone ends at the top of the tree. Followed properly, d
    // is e, the first ".." reaches the top and the next one leaves.
    for (const auto& c : cases)
        EXPECT_EQ(tree.whyOutside(c.path, c.target), c.why) << c.path << " -> " << c.target;
}

TEST(ArchiveCheck, RefusesWhatZipHeadersCanDeclare)
{
    // Makes an ordinary file entry with a declared size and no encryption, so a case only spells
    // out an entry when it differs from that.
    auto file = [](std::string path, std::uint64_t size = 10)
    { return ArchiveEntry{std::move(path), ArchiveEntry::Type::file, {}, true, size, false}; };
    const struct
    {
        const char* name;
        ArchiveEntry entry;
        const char* reason;
    } cases[] = {
        {"hard link", {"a/h", ArchiveEntry::Type::hardlink, "a/file", true, 0, false}, "is a hard link"},
        {"device", {"a/dev", ArchiveEntry::Type::other, {}, true, 0, false}, "special file"},
        {"encrypted", {"a/secret", ArchiveEntry::Type::file, {}, true, 10, true}, "is encrypted"},
        {"unknown size", {"a/stream", ArchiveEntry::Type::file, {}, false, 0, false}, "no declared size"},
        {"only dots", file("./."), "leaves the destination"},
    };
    for (const auto& c : cases)
    {
        seal::ArchiveListing listing;
        listing.archiveSize = 1000;
        // The first entry is harmless and is also what the hard link names, so the refusal has to
        // come from the second.
        listing.entries = {file("a/file"), c.entry};
        EXPECT_TRUE(juce::String(seal::checkEntries(listing)).contains(c.reason)) << c.name;
    }

    seal::ArchiveListing fine;
    fine.entries = {file("./a//b/c.txt"), {"a/b/l", ArchiveEntry::Type::symlink, "c.txt", true, 0, false}};
    std::vector<std::string> paths;
    EXPECT_EQ(seal::checkEntries(fine, {}, &paths), "");
    // The paths come back cleaned and in the order of the entries: "./a//b/c.txt" loses its
    // leading dot and the doubled slash.
    EXPECT_EQ(paths, (std::vector<std::string>{"a/b/c.txt", "a/b/l"}));
}

TEST(ArchiveCheck, BoundsTheUnpackedTotal)
{
    // In round figures, a cap of 1 GiB, a ratio of 100 and an allowance of 1 MiB. An archive of
    // 100 bytes would get only 10000 by the ratio, so the allowance applies.
    seal::UnpackLimits limits;
    limits.hardCap = 1 << 30;
    limits.ratio = 100;
    limits.smallArchiveAllowance = 1 << 20;
    EXPECT_EQ(seal::unpackLimit(100, limits), 1u << 20);            // small archives: the allowance
    EXPECT_EQ(seal::unpackLimit(1 << 20, limits), 100u << 20);      // otherwise a multiple
    EXPECT_EQ(seal::unpackLimit(UINT64_MAX / 2, limits), 1u << 30); // never above the cap

    // An archive of 1 MiB may unpack to 100 MiB. The sizes here add up to 110 MiB, so the listing
    // is refused although each entry alone would fit.
    seal::ArchiveListing listing;
    listing.archiveSize = 1 << 20;
    listing.entries = {{"a", ArchiveEntry::Type::file, {}, true, 60u << 20, false},
                       {"b", ArchiveEntry::Type::file, {}, true, 50u << 20, false}};
    EXPECT_NE(seal::checkEntries(listing, limits), "");
    // 60 and 40 make exactly 100 MiB, and reaching the limit is still allowed.
    listing.entries[1].size = 40u << 20;
    EXPECT_EQ(seal::checkEntries(listing, limits), "");
    // Added in 64 bits, this and 60 MiB would give one byte less than 60 MiB, which would look
    // well within the limit.
    listing.entries[1].size = UINT64_MAX; // a sum that would wrap around
    EXPECT_NE(seal::checkEntries(listing, limits), "");
}

TEST(ArchiveCheck, ListsAZipHeldInMemoryWithoutUnpackingIt)
{
    TempFolder temp;
    BundleSpec shape;
    shape.linkPath = "Contents/Current";
    shape.linkTarget = "MacOS";
    makeBundle(temp / "src/A.vst3", shape);
    ASSERT_TRUE(zipFolder(temp / "src", temp / "a.zip"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE((temp / "a.zip").loadFileAsData(bytes));

    // The listing is made from the bytes in memory alone, and the checks then work on the listing.
    const auto listing = seal::listZip(bytes.getData(), bytes.getSize());
    EXPECT_EQ(listing.error, "");
    EXPECT_EQ(seal::checkEntries(listing), "");
    bool sawLink = false;
    for (const auto& entry : listing.entries)
        sawLink |= entry.type == ArchiveEntry::Type::symlink && entry.linkTarget == "MacOS";
    // A link's target is stored as the entry's data, so finding MacOS shows that the listing reads
    // it and doesn't stop at the headers.
    EXPECT_TRUE(sawLink);

    // The first four bytes are the marker of a zip's end record, but no valid record follows.
    // Finding the marker alone must not count as success.
    const char garbage[] = "PK\x05\x06 not really a zip";
    EXPECT_NE(seal::listZip(garbage, sizeof(garbage)).error, "");
}
} // namespace
} // namespace lumaret::test
