/*
 * Checks the reader that turns the body of a library answer straight into products and releases.
 * Releases are tested by comparison: the same text goes through json::parse, Release::isWellFormed
 * and Release::fromVar, and the reader has to accept the same texts and give the same values. The
 * structure around them is tested by a table of whole bodies, each with the exact reason for a
 * refusal. One bad entry or release refuses the whole answer, so no test expects a partly filled
 * one. The last test covers order, repeated names and what absent members leave behind.
 */
#include "core/Json.h"
#include "core/LibraryAnswer.h"

#include <gtest/gtest.h>

namespace lumaret
{
namespace
{
// Works on its own copy so that a change to the body can be noticed. The copy is gone once this
// returns, so the answer must own its texts and not point into the body.
std::optional<LibraryAnswer> read(const std::string& text, String* why = nullptr)
{
    std::string body = text;
    auto answer = readLibraryAnswer(body, why);
    EXPECT_EQ(body, text) << "the body is read in place, not changed";
    return answer;
}

void expectSame(const Release& a, const Release& b, const std::string& context)
{
    EXPECT_EQ(a.version, b.version) << context;
    EXPECT_EQ(a.sha256, b.sha256) << context;
    EXPECT_EQ(a.notes, b.notes) << context;
    EXPECT_EQ(a.size, b.size) << context;
    // A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from
    // comparing lists of different lengths.
    ASSERT_EQ(a.components.size(), b.components.size()) << context;
    for (int i = 0; i < a.components.size(); ++i)
    {
        EXPECT_EQ(a.components[i].type, b.components[i].type) << context;
        EXPECT_EQ(a.components[i].source, b.components[i].source) << context;
        EXPECT_EQ(a.components[i].launch, b.components[i].launch) << context;
        EXPECT_EQ(a.components[i].replaces, b.components[i].replaces) << context;
    }
}

// A release is read as the framework's values have it: taken where Release::isWellFormed takes
// it, with what Release::fromVar makes of it.
class ReleaseAsTheFrameworkReadsIt : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ReleaseAsTheFrameworkReadsIt, InAProductAndAsTheManagersOwn)
{
    const std::string release = GetParam();
    // Text that isn't JSON would also give a void var, just as null does, and the comparison would
    // then mean nothing. Each row therefore has to be valid JSON, even where it is no valid
    // release.
    const auto asValues = json::parse(String::fromUTF8(release.c_str()));
    const bool wellFormed = Release::isWellFormed(asValues);

    // The release is pasted in as text, so that its spelling, such as 1e34 or a name given twice,
    // reaches the reader unchanged. The product has an id and no name, which is enough for an
    // entry.
    const auto inProduct = read(R"({"products": [{"product": {"id": "a"}, "latest": )" + release + "}]}");
    // The empty products array is needed: without one the answer would be refused whatever the
    // release is.
    const auto asApp = read(R"({"products": [], "app": )" + release + "}");
    // These two must stop the test on a mismatch, because the answers are dereferenced below as
    // soon as the release is well formed.
    ASSERT_EQ(inProduct.has_value(), wellFormed) << release;
    ASSERT_EQ(asApp.has_value(), wellFormed) << release;
    if (!wellFormed)
        return;
    expectSame(inProduct->products.at(0).latest, Release::fromVar(asValues), release);
    expectSame(asApp->app, Release::fromVar(asValues), release);
}

// Rows carry no expected result, since the framework's reading supplies it; a new row is just its
// text. With no naming function the tests are numbered by position, so a row put in the middle
// renumbers those after it. 4294967296 is 2 to the power of 32, the first size that 32 bits can't
// hold.
INSTANTIATE_TEST_SUITE_P(Table, ReleaseAsTheFrameworkReadsIt,
                         ::testing::Values(
                             R"({"version": "1.2.0", "sha256": "ab", "notes": "New.", "size": 1234,
            "components": [{"type": "vst3", "source": "A.vst3"},
                           {"type": "app", "source": "A.app", "launch": "A.app", "replaces": ["Old.app"]}]})",
                             R"({})", R"(null)", R"({"version": null, "size": null, "components": null})",
                             R"({"components": [{"type": null, "replaces": null}]})",
                             // The last of a repeated name wins, null included.
                             R"({"version": "1.0.0", "version": "2.0.0", "size": 5, "size": null})",
                             R"({"components": "vst3", "components": []})",
                             // Whole numbers however they are written; beyond 64 bits clamped.
                             R"({"size": 12.0})", R"({"size": 1e34})", R"({"size": -1e300})",
                             R"({"size": 18446744073709551615})", R"({"size": 4294967296})",
                             R"({"size": -7})",
                             // Of the wrong type.
                             R"({"size": 12.5})", R"({"size": "12"})", R"({"size": true})",
                             R"({"version": 1})", R"({"notes": ["a"]})",
                             R"({"components": {"type": "vst3"}})", R"({"components": ["vst3"]})",
                             R"({"components": [[]]})", R"({"components": [{"replaces": "Old.app"}]})",
                             R"({"components": [{"replaces": ["Old.app", 1]}]})",
                             R"({"components": [{"launch": {}}]})", R"([])", R"("1.0.3")", R"(7)"));

struct EntryCase
{
    const char* name;
    const char* body;
    // Empty when the answer is a library; else what is wrong with it ("-" when it isn't a JSON
    // object at all: nothing is said).
    const char* why;
};

class LibraryAnswerEntries : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(LibraryAnswerEntries, AreReadOrRefusedWithTheReason)
{
    // The same mark the table uses for "nothing is said": a reader that leaves the reason alone
    // leaves "-" here, and any message written for such a body fails the comparison.
    String why = "-";
    const auto answer = read(GetParam().body, &why);
    // Whether the body should be accepted isn't stored separately but follows from the reason:
    // empty means accepted. The body "" has the reason "-", so no answer is expected and why must
    // still be "-".
    EXPECT_EQ(answer.has_value(), String(GetParam().why).isEmpty());
    if (!answer)
        EXPECT_EQ(why, GetParam().why);
}

// Reasons are compared whole, not in part. In "the release of a has members" the "a" is the
// product's id. The row with U+0000 shows that the entire body has to be acceptable, even members
// that are otherwise ignored, and the row with two products members that a good array doesn't help
// if a later one replaces it.
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryAnswerEntries,
    ::testing::Values(
        EntryCase{"a library", R"({"products": [{"product": {"id": "a", "name": "A"}}], "app": null})", ""},
        EntryCase{"a name of null", R"({"products": [{"product": {"id": "a", "name": null}}]})", ""},
        EntryCase{"members besides", R"({"products": [{"product": {"id": "a", "x": [1]}, "y": 2}], "z": {}})",
                  ""},
        EntryCase{"not JSON", R"({"products": [],})", "-"}, EntryCase{"empty", "", "-"},
        EntryCase{"not an object", R"([{"product": {"id": "a"}}])", "-"},
        EntryCase{"U+0000 in a value nobody reads", R"({"products": [], "motd": "a\u0000b"})", "-"},
        EntryCase{"a member without a name", R"({"products": [], "": 1})", "-"},
        EntryCase{"no products", R"({"items": []})", "no \"products\" array"},
        EntryCase{"products of null", R"({"products": null})", "no \"products\" array"},
        EntryCase{"the last products wins", R"({"products": [], "products": {}})", "no \"products\" array"},
        EntryCase{"an entry not an object", R"({"products": [1]})", "an entry without a product id"},
        EntryCase{"an entry that is a list", R"({"products": [[{"product": {"id": "a"}}]]})",
                  "an entry without a product id"},
        EntryCase{"a product that is a list", R"({"products": [{"product": [{"id": "a"}]}]})",
                  "an entry without a product id"},
        EntryCase{"an empty id", R"({"products": [{"product": {"id": ""}}]})",
                  "an entry without a product id"},
        EntryCase{"an id of null", R"({"products": [{"product": {"id": null}}]})",
                  "an entry without a product id"},
        EntryCase{"a name of the wrong type", R"({"products": [{"product": {"id": "a", "name": 7}}]})",
                  "an entry without a product id"},
        EntryCase{"a release of the wrong type",
                  R"({"products": [{"product": {"id": "a"}, "latest": {"size": "1"}}]})",
                  "the release of a has members of the wrong type"},
        EntryCase{"the manager's release", R"({"products": [], "app": "1.0.3"})",
                  "the manager's release has members of the wrong type"}),
    [](const auto& info)
    {
        // Digits and signs are dropped here and blanks become underscores afterwards, so "U+0000
        // in a value nobody reads" ends as "U_in_a_value_nobody_reads". Rows need names that still
        // differ once only letters and blanks are left.
        auto name =
            String(info.param.name).retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ");
        return name.replaceCharacter(' ', '_').toStdString();
    });

TEST(LibraryAnswer, KeepsTheProductsInTheAnswersOrderWithTheirNames)
{
    // The first product gives its id twice with the name in between: the later id wins and the
    // name is kept. Putting b2 before a shows that the products aren't sorted.
    const auto answer = read(R"({"products": [
        {"product": {"id": "b", "name": "Bee", "id": "b2"}, "latest": {"version": "1.0.0"}},
        {"product": {"id": "a"}}]})");
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->products.size(), 2u);
    EXPECT_EQ(answer->products[0].id, "b2");
    EXPECT_EQ(answer->products[0].name, "Bee");
    EXPECT_EQ(answer->products[0].latest.version, "1.0.0");
    EXPECT_EQ(answer->products[1].id, "a");
    // An absent name, latest or app is no error and leaves empty text, so callers can't tell it
    // from one that was sent empty.
    EXPECT_EQ(answer->products[1].name, "");
    EXPECT_EQ(answer->products[1].latest.version, "");
    EXPECT_EQ(answer->app.version, "");
}
} // namespace
} // namespace lumaret
