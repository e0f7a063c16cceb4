/*
 * Checks what the JSON reader refuses, and which values it makes of text it accepts. Refusals run
 * through one table whose rows name a part of the expected message, so a text refused for another
 * reason fails too. The other tests cover characters, number types, member order and clamping to
 * 64 bits. The forms of parse that fill a result also return success or a message; the form that
 * returns the var shows failure only as void, which is also what a JSON null gives.
 */
#include "core/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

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
    // The escapes spell characters of two, two, three and four UTF-8 bytes, so each multi-byte
    // length is covered.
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
    // 1e30 is far above the 64-bit maximum of about 9.2e18. Converting such a double directly is
    // undefined in C++, so the range has to be checked before the cast.
    EXPECT_EQ(json::toInt64(json::parse("[1e30]")[0]), most);
    EXPECT_EQ(json::toInt64(json::parse("[-1e30]")[0]), least);
    EXPECT_EQ(json::toInt64(var()), 0);
}

TEST(Json, ObjectKeepsItsMembersInTheOrderGiven)
{
    const auto made = json::object({{"platform", "mac"}, {"arch", "arm64"}, {"n", 3}});
    // The pointer is borrowed from made, which has to stay alive while the members are looked at.
    auto* object = made.getDynamicObject();
    ASSERT_NE(object, nullptr);
    const auto& members = object->getProperties();
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members.getName(0).toString(), "platform");
    EXPECT_EQ(members.getName(1).toString(), "arch");
    EXPECT_EQ(members.getName(2).toString(), "n");
    EXPECT_EQ(made["n"], var(3));
}

struct Refused
{
    const char* what;
    std::string text;
    // Matched with contains, so the wording around it may change but this part may not.
    const char* reason; // a part of the failure's text
};

class JsonRefuses : public ::testing::TestWithParam<Refused>
{
};

// Every class of text that is not a JSON document, and what a juce::var can't hold.
TEST_P(JsonRefuses, TextThatIsNotOneDocument)
{
    const auto& c = GetParam();
    // Starts out filled, so that the void check at the end proves a refused text clears the old
    // value.
    var result = "left over";
    const auto read = json::parse(c.text.data(), c.text.size(), result);
    EXPECT_TRUE(read.failed()) << c.what;
    EXPECT_TRUE(read.getErrorMessage().contains(c.reason)) << c.what << ": " << read.getErrorMessage();
    EXPECT_TRUE(result.isVoid()) << c.what;
}

// Nests n arrays: deep(2) is "[[]]". It gives valid JSON, so only the depth can be the reason to
// refuse it.
const auto deep = [](int n) { return std::string((size_t)n, '[') + std::string((size_t)n, ']'); };

// In the raw literals a backslash reaches the reader as it stands, while in the ordinary ones the
// compiler resolves it first: "[\"\\\t\"]" holds a backslash followed by a real tab. In the last
// row the brackets sit inside a string after a stray continuation byte, and the reason must be the
// bad UTF-8, not the depth.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonRefuses,
    ::testing::Values(
        Refused{"trailing comma in an array", "[1,]", "structure"},
        Refused{"trailing comma in an object", R"({"a": 1,})", "structure"},
        Refused{"text after the document", R"({"products": []}garbage)", "structure"},
        Refused{"a second closing bracket", "[1]]", "structure"},
        Refused{"a comment after it", "[1] // note", "structure"},
        Refused{"a leading zero", "[-01]", "number"}, Refused{"a point without digits", "[2.]", "number"},
        Refused{"a point before the exponent", "[0.e1]", "number"},
        Refused{"a blank after the minus", "[- 1]", "number"},
        Refused{"no digit before the point", "[-.123]", "number"},
        Refused{"an unknown escape", R"(["\x41"])", "string"},
        Refused{"an escaped bell", R"(["\a"])", "string"}, Refused{"an escaped tab", "[\"\\\t\"]", "string"},
        Refused{"an escaped emoji", "[\"\\\xf0\x9f\x8e\x9b\"]", "string"},
        Refused{"a raw line break in a string", "[\"a\nb\"]", "escaped"},
        Refused{"a raw tab in a string", "[\"a\tb\"]", "escaped"},
        Refused{"single quotes", "['a']", "structure"}, Refused{"an empty body", "", "empty"},
        Refused{"a lone space", " ", "empty"}, Refused{"a lone high surrogate", R"(["\ud834"])", "string"},
        Refused{"a lone low surrogate", R"(["\udd1e"])", "string"},
        Refused{"a high surrogate before a letter", R"(["\ud834x"])", "string"},
        Refused{"invalid UTF-8", "[\"a\xa2z\"]", "UTF-8"},
        Refused{"an over-long form of /", "[\"\xc0\xaf\"]", "UTF-8"},
        Refused{"U+0000 in a string", R"(["/Library\u0000/x"])", "U+0000"},
        Refused{"U+0000 in a member name", R"({"a\u0000b": 1})", "U+0000"},
        Refused{"a member without a name", R"({"": 1})", "no name"},
        Refused{"nesting one level too deep", deep(json::maxDepth + 1), "deeper than 256"},
        Refused{"the old guard's smuggled bracket", "[\"\xa2, " + deep(100000) + "\"]", "UTF-8"}),
    [](const auto& info)
    {
        // GoogleTest wants unique names of letters, digits and underscores. "invalid UTF-8"
        // becomes "invalid_UTF_8", and "U+0000 in a string" loses its plus sign. Two rows that
        // differ only in dropped or replaced characters would clash.
        auto name = String(info.param.what)
                        .replaceCharacters(" -/", "___")
                        .retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
        return name.toStdString();
    });

TEST(Json, ReadsWhatTheLenientReaderReadWrong)
{
    // A surrogate pair is one character outside the basic plane, as Python's json.dumps writes it.
    EXPECT_EQ(json::parse(R"(["\ud834\udd1e"])")[0].toString(), String::fromUTF8("\xf0\x9d\x84\x9e"));
    // The length counts characters, so a pair left as two separate halves would give 2.
    EXPECT_EQ(json::parse(R"(["\ud834\udd1e"])")[0].toString().length(), 1);
    // Scaled back up before comparing: a value lost to zero would give 0 here instead of -1.
    const double tiny = json::parse("[-1e-78]")[0];
    EXPECT_DOUBLE_EQ(tiny * 1e78, -1.0);
    // Values as the framework's reader made them.
    const auto numbers = json::parse("[7, -2147483647, 12345678901234, 1.5, 1e2, true, null]");
    // The type follows from the spelling and the size: 7 fits an int, 12345678901234 needs 64
    // bits, and 1e2 stays a double although it is the whole number 100.
    EXPECT_TRUE(numbers[0].isInt());
    EXPECT_TRUE(numbers[1].isInt());
    EXPECT_TRUE(numbers[2].isInt64());
    EXPECT_TRUE(numbers[3].isDouble());
    EXPECT_TRUE(numbers[4].isDouble());
    EXPECT_TRUE(numbers[5].isBool());
    EXPECT_TRUE(numbers[6].isVoid());
    // A repeated name is no error; the later value replaces the earlier one.
    EXPECT_EQ(json::parse(R"({"a": 1, "a": 2})")["a"], var(2));
    // The deepest nesting still accepted; the table above refuses one level more, so the two
    // together fix the limit.
    EXPECT_TRUE(json::parse(deep(json::maxDepth)).isArray());
    EXPECT_TRUE(json::parse(" \r\n\t{} \n").isObject());
}

TEST(Json, AnEmptyFileIsRefusedAsEmpty)
{
    const test::TempFolder temp;
    const auto empty = temp / "empty.json";
    ASSERT_TRUE(empty.create());
    // Filled beforehand, so a void result shows that parseFile clears it even when there is
    // nothing to parse.
    var result{"kept"};
    const auto read = json::parseFile(empty, result);
    EXPECT_FALSE(read.wasOk());
    EXPECT_TRUE(read.getErrorMessage().contains("empty"));
    EXPECT_TRUE(result.isVoid());
}
} // namespace
} // namespace lumaret
