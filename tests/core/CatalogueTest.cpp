/*
 * Pins down how version texts are ordered and how a release is built from parsed JSON. A table of
 * version pairs drives one parameterised test that compares each pair both ways round. The release
 * tests turn literal JSON into a var and hand it to Release::fromVar, which returns a release even
 * for odd input, so trouble can only show as empty or converted members. The last test fixes what
 * records hold before anything fills them.
 */
#include "core/Catalogue.h"

#include <gtest/gtest.h>

namespace lumaret
{
namespace
{
struct VersionCase
{
    const char* a;
    const char* b;
    // 1, 0 or -1 exactly, for a above, equal to or below b.
    int expected;
};

class CompareVersions : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(CompareVersions, OrdersByFirstThreeNumericParts)
{
    const auto& c = GetParam();
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // The swapped call catches a one-sided order: 1.10.0 against 1.9.9 must give 1, so 1.9.9
    // against 1.10.0 must give -1.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(Table, CompareVersions,
                         ::testing::Values(VersionCase{"1.10.0", "1.9.9", 1},     // numbers, not text
                                           VersionCase{"1.2", "1.2.0", 0},        // missing parts are 0
                                           VersionCase{"", "0.0.0", 0},           // empty has no parts
                                           VersionCase{"1.2.3.9", "1.2.3.1", 0},  // fourth part ignored
                                           VersionCase{"2.0.0-beta", "2.0.0", 0}, // trailing text ignored
                                           VersionCase{"1.2.3b", "1.2.4", -1},
                                           VersionCase{"beta", "1", -1},    // no digits reads as 0
                                           VersionCase{"1..2", "1.0.2", 0}, // empty part counts
                                           VersionCase{" 3.1", "3.1.0", 0}, // leading blanks
                                           VersionCase{"-1.0", "0.0", -1},  // minus sign
                                           VersionCase{"1.0.10", "1.0.2", 1},
                                           VersionCase{"99999999999.0", "1.0", 1}, // no overflow
                                           VersionCase{"1.2.3", "1.2.3", 0}));

// Text that can't be parsed comes back as a void var, so a typo in a literal shows up as an empty
// release, not as a parse error.
var parse(const char* json)
{
    return juce::JSON::parse(json);
}

TEST(ReleaseFromVar, ReadsEveryMemberInOrder)
{
    const auto release = Release::fromVar(parse(R"({"version":"1.2.0","sha256":"AB","notes":"Fixes.",
        "size":5000000000,"components":[{"type":"vst3","source":"X.vst3","launch":"","replaces":["Old.vst3","Y"]},
        {"type":"app","source":"X.app","launch":"Contents/MacOS/X"}]})"));
    EXPECT_EQ(release.version, "1.2.0");
    EXPECT_EQ(release.sha256, "AB");
    EXPECT_EQ(release.notes, "Fixes.");
    // 5000000000 is above 4294967295, the largest unsigned 32-bit number, so a size cut to 32 bits
    // would fail here.
    EXPECT_EQ(release.size, 5000000000LL);
    ASSERT_EQ(release.components.size(), 2);
    EXPECT_EQ(release.components[0].type, "vst3");
    EXPECT_EQ(release.components[0].replaces, StringArray({"Old.vst3", "Y"}));
    EXPECT_EQ(release.components[1].source, "X.app");
    EXPECT_EQ(release.components[1].launch, "Contents/MacOS/X");
}

TEST(ReleaseFromVar, NonObjectsGiveAnEmptyRelease)
{
    // The first text wraps a good release in an array: the version inside mustn't be picked up.
    for (auto* text : {R"([{"version":"1.0.0"}])", R"("1.0.0")", "null", "42"})
    {
        const auto release = Release::fromVar(parse(text));
        EXPECT_TRUE(release.version.isEmpty()) << text;
        EXPECT_EQ(release.size, 0) << text;
        EXPECT_TRUE(release.components.isEmpty()) << text;
    }
}

TEST(ReleaseFromVar, ToleratesOddMembers)
{
    // A number for the version is turned into text, while a text for the components is not taken
    // as a list of one.
    const auto release = Release::fromVar(parse(R"({"version":2,"components":"X.vst3"})"));
    EXPECT_EQ(release.version, "2");
    EXPECT_TRUE(release.components.isEmpty());

    // The 5 isn't an object but still takes a place, so the list has two entries and the au
    // component stays at index 1. Its replaces is a bare text, not a list, and is read as no names
    // at all.
    const auto odd =
        Release::fromVar(parse(R"({"components":[5,{"type":"au","replaces":"Old.component"}]})"));
    ASSERT_EQ(odd.components.size(), 2);
    EXPECT_TRUE(odd.components[0].type.isEmpty());
    EXPECT_TRUE(odd.components[0].source.isEmpty());
    EXPECT_EQ(odd.components[1].type, "au");
    EXPECT_TRUE(odd.components[1].replaces.isEmpty());
}

TEST(Records, DefaultsAreEmpty)
{
    const ProductInfo product;
    EXPECT_TRUE(product.id.isEmpty() && product.installedVersion.isEmpty() && product.paths.isEmpty());
    EXPECT_FALSE(product.managed);
    EXPECT_EQ(product.latest.size, 0);
    const Snapshot snapshot;
    EXPECT_FALSE(snapshot.online);
    EXPECT_EQ(snapshot.updateSize, 0);
    EXPECT_TRUE(snapshot.products.empty());
}
} // namespace
} // namespace lumaret
