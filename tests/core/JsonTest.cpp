#include "core/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumaret
{
namespace
{
TEST(Json, ParsesDocumentsAndTellsWhatIsNotJson)
{
    const auto document = json::parse(R"({"a": [1, "two", {"b": null}], "c": true})");
    EXPECT_EQ(document["a"][1], var("two"));
    EXPECT_TRUE((bool)document["c"]);

    var result;
    EXPECT_TRUE(json::parse("[1, 2]", result).wasOk());
    EXPECT_EQ(result.size(), 2);
    EXPECT_TRUE(json::parse("{\"a\": ", result).failed());
    EXPECT_TRUE(json::parse("not JSON").isVoid());
    EXPECT_TRUE(json::parse("").isVoid());
}

TEST(Json, ValidTextIsKeptAsItIs)
{
    const auto text = String::fromUTF8("{\"name\": \"Gr\xc3\xbc\xc3\x9f\xe2\x82\xac \xf0\x9f\x8e\x9b\"}");
    EXPECT_EQ(json::validUtf8(text), text);
    EXPECT_EQ(json::parse(text)["name"].toString(),
              String::fromUTF8("Gr\xc3\xbc\xc3\x9f\xe2\x82\xac \xf0\x9f\x8e\x9b"));
}

TEST(Json, IntegersAreReadWholeAndClampedAtTheEndsOfTheRange)
{
    constexpr auto most = std::numeric_limits<juce::int64>::max();
    constexpr auto least = std::numeric_limits<juce::int64>::min();
    EXPECT_EQ(json::toInt64(json::parse("[1234567890123]")[0]), 1234567890123);
    EXPECT_EQ(json::toInt64(json::parse("[-7]")[0]), -7);
    EXPECT_EQ(json::toInt64(json::parse("[1e30]")[0]), most);
    EXPECT_EQ(json::toInt64(json::parse("[-1e30]")[0]), least);
    EXPECT_EQ(json::toInt64(var()), 0);
}

TEST(Json, ObjectKeepsItsMembersInTheOrderGiven)
{
    const auto made = json::object({{"platform", "mac"}, {"arch", "arm64"}, {"n", 3}});
    auto* object = made.getDynamicObject();
    ASSERT_NE(object, nullptr);
    const auto& members = object->getProperties();
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members.getName(0).toString(), "platform");
    EXPECT_EQ(members.getName(1).toString(), "arch");
    EXPECT_EQ(members.getName(2).toString(), "n");
    EXPECT_EQ(made["n"], var(3));
}

// The guard itself: only nesting counts, brackets in strings of either quote don't, and invalid
// UTF-8 can't smuggle brackets or quotes past it.
TEST(JsonGuard, CountsOnlyRealNesting)
{
    const auto levels = [](int n) { return String::repeatedString("[", n) + String::repeatedString("]", n); };
    EXPECT_FALSE(json::nestsTooDeep(levels(json::maxDepth)));
    EXPECT_TRUE(json::nestsTooDeep(levels(json::maxDepth + 1)));
    EXPECT_FALSE(json::nestsTooDeep("[\"" + String::repeatedString("[", 10000) + "\"]"));
    EXPECT_FALSE(json::nestsTooDeep("['" + String::repeatedString("{", 10000) + "']"));
    EXPECT_FALSE(json::nestsTooDeep("[\"\\\"" + String::repeatedString("[", 10000) + "\"]"));
    EXPECT_TRUE(json::nestsTooDeep("['\"', " + levels(json::maxDepth + 1) + "]"));

    // A stray continuation byte 0xA2 reads as a quote to a loose decoder, closing the string early.
    const char stray[] = "[\"\xa2, ";
    const auto smuggled = String::fromUTF8(stray, (int)sizeof(stray) - 1) + levels(100000) + "\"]";
    EXPECT_TRUE(json::parse(smuggled)[0].toString().startsWith(String::fromUTF8("\xef\xbf\xbd, [[[")));
    EXPECT_EQ(json::validUtf8(String::fromUTF8("a\xa2z", 3)), String::fromUTF8("a\xef\xbf\xbdz"));
    EXPECT_EQ(json::parse("{\"a\": [1, {\"b\": \"[[[\"}]}")["a"][1]["b"], juce::var("[[["));
}
} // namespace
} // namespace lumaret
