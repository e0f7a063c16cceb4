/*
 * Turns InstallPlan objects into JSON text with toVar and reads them back with fromVar, expecting
 * an equal plan, then feeds hand-written JSON to fromVar to see what becomes of members it can't
 * use. Bad input never raises an error here: it comes out as empty files, unknown actions or no
 * receipt change. The last test leaves JSON aside and asks needsElevation about real folders. No
 * plan is applied.
 */
#include "PlanFixture.h"

namespace lumaret::test
{
namespace
{
using PlanDocument = PlanFixture;

TEST_F(PlanDocument, RoundTripsThroughItsJsonTextWithMembersInOrder)
{
    InstallPlan plan;
    plan.backupDir = temp / "work/backup";
    plan.steps.add(step("install", temp / "staged/Ä b.vst3", installRoot.getChildFile("vst3/Ä b.vst3")));
    plan.steps.add(step("remove", {}, installRoot.getChildFile("app/Old.app")));
    plan.steps.add(step("shortcut", installRoot.getChildFile("app/New.app"), temp / "menu/New.lnk"));
    // An action name other than the three above, with both files empty, has to survive the trip as
    // a step too.
    plan.steps.add(step("frobnicate", {}, {}));

    // With true, JUCE writes everything on one line; the step text checked below has no line
    // breaks and wouldn't match the indented form.
    const auto text = juce::JSON::toString(plan.toVar(), true);
    const auto back = InstallPlan::fromVar(juce::JSON::parse(text));
    EXPECT_TRUE(back == plan) << text;

    // "steps" before "backupDir"; "action", "from", "to" within a step; "" for the empty file.
    EXPECT_LT(text.indexOf("\"steps\""), text.indexOf("\"backupDir\""));
    EXPECT_TRUE(text.contains("{\"action\": \"remove\", \"from\": \"\", \"to\": \"" +
                              (installRoot.getChildFile("app/Old.app")).getFullPathName() + "\"}"))
        << text;
}

TEST_F(PlanDocument, KeepFolderAndVersionRoundTripAndAreLeftOutWhenNothingIsKept)
{
    InstallPlan plan;
    plan.backupDir = temp / "work/backup";
    plan.steps.add(step("install", temp / "staged/A.vst3", installRoot.getChildFile("vst3/A.vst3")));
    // Used twice: as the text without any keep member, and below as the base into which a lone
    // keepVersion is spliced ahead of "steps".
    const auto plain = juce::JSON::toString(plan.toVar());
    EXPECT_FALSE(plain.contains("keep")) << plain;

    plan.keepDir = lumaretData.getChildFile("previous/aurora");
    plan.keepVersion = "1.2.0";
    const auto text = juce::JSON::toString(plan.toVar());
    EXPECT_TRUE(InstallPlan::fromVar(juce::JSON::parse(text)) == plan) << text;

    // A version without a folder keeps nothing, and reads as no version.
    const auto stray = InstallPlan::fromVar(
        juce::JSON::parse(plain.replace("\"steps\"", "\"keepVersion\": \"1\", \"steps\"")));
    EXPECT_TRUE(stray.keepVersion.isEmpty());
}

TEST_F(PlanDocument, ReadsBadInputAsEmptyMembers)
{
    struct Case
    {
        const char* document;
        int steps;
        bool hasBackupDir;
    };
    const Case cases[] = {
        {"", 0, false},
        {"not json at all {", 0, false},
        {"[1, 2]", 0, false},
        {R"({"steps": [{"action": "install", "from": "/w/a", "to": "/d/a"}]})", 1, false},
        {R"({"backupDir": "relative/backup"})", 0, false},
        {R"({"backupDir": "/w/backup", "steps": "nope"})", 0, true},
        {R"({"backupDir": "/w/backup", "steps": [3, {"action": "remove"}]})", 2, true},
    };
    for (const auto& c : cases)
    {
        // JUCE's parse gives a void var for text that isn't JSON, so fromVar has to accept that,
        // and an array, as well as objects.
        const auto plan = InstallPlan::fromVar(juce::JSON::parse(String(c.document)));
        EXPECT_EQ(plan.steps.size(), c.steps) << c.document;
        EXPECT_EQ(plan.backupDir != File(), c.hasBackupDir) << c.document;
    }

    // An element that isn't an object still takes its place in the list, as an unknown action
    // without a destination, so the other steps keep their positions.
    const auto odd = InstallPlan::fromVar(juce::JSON::parse(String(R"({"steps": [3]})")));
    ASSERT_EQ(odd.steps.size(), 1);
    EXPECT_TRUE(odd.steps[0].action == InstallPlan::Step::Action::unknown && odd.steps[0].to == File());
}

TEST_F(PlanDocument, ReceiptChangeRoundTripsAndOnlyAWholeOneIsRead)
{
    InstallPlan plan;
    plan.backupDir = temp / "work/backup";
    plan.steps.add(step("install", temp / "staged/A.vst3", installRoot.getChildFile("vst3/A.vst3")));
    EXPECT_FALSE(juce::JSON::toString(plan.toVar()).contains("receipt"));

    const auto state = lumaretData.getChildFile("state.json");
    // The first value records a receipt; the empty optional stands for the product's removal,
    // which is a change as well and not the same as having no receipt member.
    for (const auto& receipt :
         {std::optional<Store::Receipt>(Store::Receipt{"1.2.0", {"/d/A.vst3"}, {"/m/A"}}),
          std::optional<Store::Receipt>()})
    {
        plan.receipt = {state, "aurora", receipt};
        const auto text = juce::JSON::toString(plan.toVar());
        EXPECT_TRUE(InstallPlan::fromVar(juce::JSON::parse(text)) == plan) << text;
    }

    // Anything less than a whole receipt or a removal is no change at all.
    for (
        const auto* member :
        {R"("receipt": 3)", R"("receipt": {"file": "rel/state.json", "product": "a", "removed": true})",
         R"("receipt": {"file": "/s/state.json", "removed": true})",
         R"("receipt": {"file": "/s/state.json", "product": "a", "removed": "yes"})",
         R"("receipt": {"file": "/s/state.json", "product": "a", "version": "1", "paths": ["/a", 2], "shortcuts": []})",
         R"("receipt": {"file": "/s/state.json", "product": "a", "version": "1", "shortcuts": []})"})
    {
        // The rest of the object is valid, so the receipt alone decides. In turn it is a number,
        // has a relative state file, lacks the product, has "removed" as text, has a path that
        // isn't a string, and lacks the paths.
        const auto read = InstallPlan::fromVar(juce::JSON::parse("{" + String(member) + ", \"steps\": []}"));
        EXPECT_TRUE(read.receipt.isNone()) << member;
    }
}

// A relative path would depend on the working directory of whichever process reads the plan. The
// step itself stays, with its action.
TEST_F(PlanDocument, RelativePathsBecomeEmptyFiles)
{
    const auto plan = InstallPlan::fromVar(juce::JSON::parse(String(
        R"({"backupDir": "/w/b", "steps": [{"action": "install", "from": "staged/A.vst3", "to": "../A.vst3"}]})")));
    ASSERT_EQ(plan.steps.size(), 1);
    EXPECT_EQ(plan.steps[0].action, InstallPlan::Step::Action::install);
    EXPECT_EQ(plan.steps[0].from, File());
    EXPECT_EQ(plan.steps[0].to, File());
}

TEST_F(PlanDocument, NeedsElevationOnlyWhenSomeDestinationFolderIsNotWritable)
{
    const auto locked = installRoot.getChildFile("locked");
    locked.createDirectory();
    InstallPlan plan;
    EXPECT_FALSE(plan.needsElevation());

    // The folders from "not" downwards don't exist, and a folder still to be created must not
    // count as one that can't be written.
    plan.steps.add(step("install", temp / "a", installRoot.getChildFile("vst3/not/yet/there/A.vst3")));
    EXPECT_FALSE(plan.needsElevation());

    // The locked folder is still writable at this point; only the mount below changes that.
    plan.steps.add(step("remove", {}, locked.getChildFile("B.vst3")));
    EXPECT_FALSE(plan.needsElevation());
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // The plan is the same as a moment ago, so the answer has to come from the disk at the
            // time of the call.
            mounts.readOnly(locked);
            EXPECT_TRUE(plan.needsElevation());
        });
}
} // namespace
} // namespace lumaret::test
