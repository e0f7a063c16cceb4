/*
 * Builds Lumaret bundles inside a sandbox folder and compares the whole answer of
 * selfupdate::whyNot, so a change of wording has to be made here too. The answer depends on the
 * name of the bundle, on the path it lies in, and on whether the bundle and its folder can be
 * written. The read-only cases ask inside PrivateMounts::run and compare the answer once that call
 * has returned.
 */
#include "SelfUpdateFixture.h"

namespace lumaret::test
{
namespace
{
const String notABundle = "This copy of Lumaret isn't an app bundle.";
const String translocated = "Move Lumaret to your Applications folder, open it from there, then update.";
} // namespace

using WhyNotTest = Sandbox;

TEST_F(WhyNotTest, AnswersForTheBundleAndItsPlace)
{
    struct Case
    {
        const char* path;
        String expected;
    };
    // The ending is matched without regard to case, and only the last one counts: Lumaret.app.zip
    // is refused although it contains ".app". The AppTranslocation row ends in a proper bundle
    // name, so its folder alone decides.
    const Case cases[] = {
        {"Applications/Lumaret.app", ""},
        {"Applications/Lumaret.APP", ""},
        {"Applications/Lumaret", notABundle},
        {"Applications/Lumaret.app.zip", notABundle},
        {"private/var/folders/x1/T/AppTranslocation/8F3C/d/Lumaret.app", translocated},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto bundle = makeBundle(temp / c.path, managerSpec("1.0.2"));
        EXPECT_EQ(selfupdate::whyNot(bundle), c.expected);
    }
}

TEST_F(WhyNotTest, TheTestProgramIsNoAppBundle)
{
    EXPECT_EQ(selfupdate::currentApp(), File::getSpecialLocation(File::currentExecutableFile));
    EXPECT_EQ(selfupdate::whyNot(), notABundle);
}

TEST_F(WhyNotTest, ReadOnlyParentFolder)
{
    const auto apps = temp / "Applications";
    const auto bundle = makeBundle(apps.getChildFile("Lumaret.app"), managerSpec("1.0.2"));
    String answer;
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // The bundle is made before this line, because makeBundle has to write into the same
            // folder.
            mounts.readOnly(apps);
            answer = selfupdate::whyNot(bundle);
        });

    EXPECT_EQ(answer, "Lumaret can't replace itself in " + apps.getFullPathName() + ".");
}

TEST_F(WhyNotTest, ReadOnlyBundleInAWritableFolder)
{
    const auto apps = temp / "Applications";
    const auto bundle = makeBundle(apps.getChildFile("Lumaret.app"), managerSpec("1.0.2"));
    String answer;
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // Only the bundle is read-only here, yet the answer still names the folder around it.
            mounts.readOnly(bundle);
            answer = selfupdate::whyNot(bundle);
        });

    EXPECT_EQ(answer, "Lumaret can't replace itself in " + apps.getFullPathName() + ".");
}
} // namespace lumaret::test
