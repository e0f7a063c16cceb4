/*
 * Checks what can be read out of an app bundle, its plist values and its signing team, on one
 * built in the sandbox and then sealed.
 */
#include "SelfUpdateFixture.h"

namespace lumaret::test
{
using BundleFactsTest = Sandbox;

TEST_F(BundleFactsTest, PlistValuesAndTeam)
{
    const auto key = makeKey(temp / "key.pem");
    const auto bundle = makeBundle(temp / "Lumaret.app", managerSpec("1.0.2"));

    EXPECT_EQ(selfupdate::plistValue(bundle, "CFBundleIdentifier"), "audio.lumaret.manager");
    EXPECT_EQ(selfupdate::plistValue(bundle, "CFBundleShortVersionString"), "1.0.2");
    EXPECT_EQ(selfupdate::plistValue(bundle, "NoSuchKey"), "");
    EXPECT_EQ(selfupdate::plistValue(temp / "Missing.app", "CFBundleIdentifier"), "");

    EXPECT_EQ(selfupdate::teamOf(bundle), "");
    ASSERT_TRUE(sealBundle(bundle, key));
    EXPECT_EQ(selfupdate::teamOf(bundle), teamOfKey(key));
    // Without this, two empty teams would satisfy the comparison above.
    EXPECT_FALSE(teamOfKey(key).isEmpty());
}
} // namespace lumaret::test
