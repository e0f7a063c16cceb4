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
    plan.steps.add(step("frobnicate", {}, {}));

    const auto text = juce::JSON::toString(plan.toVar(), true);
    const auto back = InstallPlan::fromVar(juce::JSON::parse(text));
    EXPECT_TRUE(back == plan) << text;

    // "steps" before "backupDir"; "action", "from", "to" within a step; "" for the empty file.
    EXPECT_LT(text.indexOf("\"steps\""), text.indexOf("\"backupDir\""));
    EXPECT_TRUE(text.contains("{\"action\": \"remove\", \"from\": \"\", \"to\": \"" +
                              (installRoot.getChildFile("app/Old.app")).getFullPathName() + "\"}"))
        << text;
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
        const auto plan = InstallPlan::fromVar(juce::JSON::parse(String(c.document)));
        EXPECT_EQ(plan.steps.size(), c.steps) << c.document;
        EXPECT_EQ(plan.backupDir != File(), c.hasBackupDir) << c.document;
    }

    const auto odd = InstallPlan::fromVar(juce::JSON::parse(String(R"({"steps": [3]})")));
    ASSERT_EQ(odd.steps.size(), 1);
    EXPECT_TRUE(odd.steps[0].action == InstallPlan::Step::Action::unknown && odd.steps[0].to == File());
}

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

    plan.steps.add(step("install", temp / "a", installRoot.getChildFile("vst3/not/yet/there/A.vst3")));
    EXPECT_FALSE(plan.needsElevation());

    plan.steps.add(step("remove", {}, locked.getChildFile("B.vst3")));
    EXPECT_FALSE(plan.needsElevation());
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.readOnly(locked);
            EXPECT_TRUE(plan.needsElevation());
        });
}
} // namespace
} // namespace lumaret::test
