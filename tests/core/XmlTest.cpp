/*
 * Checks that xml::parse turns a property list into an element tree and gives null for text it
 * can't or won't read, and that xml::isUnsafe flags the refused texts by themselves. Texts go
 * through a file in the sandbox, because parse takes a path.
 */
#include "core/Xml.h"

#include "support/TestSupport.h"

namespace lumaret
{
namespace
{
using test::writeText;

class Xml : public test::Sandbox
{
protected:
    std::unique_ptr<juce::XmlElement> parseText(const String& text)
    {
        const auto file = temp / "Info.plist";
        writeText(file, text);
        return xml::parse(file);
    }

    // The plist element adds a level of its own, so nested(10) is 11 elements deep.
    static String nested(int levels)
    {
        return "<plist>" + String::repeatedString("<dict>", levels) +
               String::repeatedString("</dict>", levels) + "</plist>";
    }
};

const char* const plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleShortVersionString</key>
    <string>1.2.0</string>
</dict>
</plist>
)";

TEST_F(Xml, ReadsAPropertyList)
{
    const auto root = parseText(plist);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->hasTagName("plist"));
    auto* dict = root->getChildByName("dict");
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->getChildByName("string")->getAllSubText(), "1.2.0");
    // The DOCTYPE here only names an external DTD. It is an internal subset, in square brackets,
    // that gets a text refused.
    EXPECT_FALSE(xml::isUnsafe(plist));
}

TEST_F(Xml, WhatIsNoDocumentReadsAsNull)
{
    EXPECT_EQ(xml::parse(temp / "missing.plist"), nullptr);
    EXPECT_EQ(xml::parse(temp.path()), nullptr);
    EXPECT_EQ(parseText(""), nullptr);
    EXPECT_EQ(parseText("not XML at all"), nullptr);
}

TEST_F(Xml, InternalSubsetAndDeepNestingAreRefused)
{
    const String subset = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY e \"x\">]>\n<plist/>";
    EXPECT_TRUE(xml::isUnsafe(subset));
    EXPECT_EQ(parseText(subset), nullptr);

    EXPECT_FALSE(xml::isUnsafe(nested(10)));
    EXPECT_NE(parseText(nested(10)), nullptr);
    // Twice the limit is over it whether or not the plist root counts as a level.
    EXPECT_TRUE(xml::isUnsafe(nested(xml::maxDepth * 2)));
    EXPECT_EQ(parseText(nested(xml::maxDepth * 2)), nullptr);
}
} // namespace
} // namespace lumaret
