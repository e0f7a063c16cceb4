/*
 * Checks which component sources an install accepts and which steps a component adds to the plan.
 * The parameterised tests run a full install with one sound component followed by one bad source,
 * and expect the bad one to be reported and the sound one not to be installed. The StagingSteps
 * tests skip download and unpacking: they call planComponent on a folder of bundles and read the
 * steps, which are never carried out.
 */
#include "installer/StagingChecks.h"
#include "support/StagingFixture.h"

namespace lumaret::test
{
namespace
{
struct SourceCase
{
    const char* name;
    const char* source; // "$TEMP" stands for the test's temporary folder
};

void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class StagingSource : public StagingFixture, public ::testing::WithParamInterface<SourceCase>
{
};

// Each bad source names a sealed bundle that really exists, so only the check stops it.
TEST_P(StagingSource, IsReportedMissingAndNothingIsInstalled)
{
    bundle("Nova.vst3");
    bundle("Real/Nova.vst3");
    // Lands beside the contents folder, directly in the temporary folder, and so stays out of the
    // package. ClimbsOut and AbsolutePath both aim at it.
    bundle("../outside/Nova.vst3");
    // Relative targets are resolved from the link's own folder, so both links still lead to a real
    // bundle after unpacking.
    ASSERT_TRUE(File::createSymbolicLink(contents.getChildFile("Link.vst3"), "Nova.vst3", true));
    ASSERT_TRUE(File::createSymbolicLink(contents.getChildFile("Through"), "Real", true));
    // The cases are fixed before a temporary folder exists, so its path can only be filled in
    // here.
    const String source = String(GetParam().source).replace("$TEMP", temp.path().getFullPathName());
    const auto release = publish({component("vst3", "Nova.vst3"), component("vst3", source)});

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(), "The download is missing " + source + ".");
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

// In "Through/Nova.vst3" the last part is an ordinary folder and only its parent is a link, so
// checking the final path alone would let it pass.
INSTANTIATE_TEST_SUITE_P(Cases, StagingSource,
                         ::testing::Values(SourceCase{"NotInPackage", "Absent.vst3"},
                                           // staged -> work/<uuid> -> work -> data -> the temporary folder
                                           SourceCase{"ClimbsOut", "../../../../outside/Nova.vst3"},
                                           SourceCase{"AbsolutePath", "$TEMP/outside/Nova.vst3"},
                                           SourceCase{"SymbolicLink", "Link.vst3"},
                                           SourceCase{"ThroughALink", "Through/Nova.vst3"},
                                           SourceCase{"Empty", ""}, SourceCase{"TheStagedFolderItself", "."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StagingFixture, SourceInASubfolderInstallsUnderTheSameSubfolder)
{
    bundle("Sub/Nova.vst3");
    const auto release = publish({component("vst3", "Sub/Nova.vst3")});
    const auto outcome = install(release);
    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_TRUE(destination("vst3", "Sub/Nova.vst3").isDirectory());
}

/** The steps one component adds, straight from an unpacked folder. */
class StagingSteps : public StagingFixture
{
protected:
    // Sets up the three installed bundles that the replace lists refer to: the component's own old
    // copy, a sibling, and one outside the app folder.
    StagingSteps()
    {
        staged = bundle("Nova.app").getParentDirectory();
        makeBundle(destination("app", "Nova.app"), {});
        makeBundle(destination("app", "Nova Legacy.app"), {});
        makeBundle(installRoot.getChildFile("Elsewhere.app"), {});
    }

    // Plans the one component into a fresh plan, so the steps of separate calls don't mix. A
    // failure is only an EXPECT, because ASSERT can't be used in a function that returns a value.
    juce::Array<InstallPlan::Step> stepsFor(const StringArray& replaces)
    {
        InstallPlan plan;
        Installer::Outcome outcome;
        const auto result = planComponent(component("app", "Nova.app", replaces), staged, plan, outcome);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ(outcome.paths, StringArray{destination("app", "Nova.app").getFullPathName()});
        return plan.steps;
    }

    File staged;
};

TEST_F(StagingSteps, ExistingReplacedSiblingGetsARemoveStepBeforeTheInstall)
{
    const auto steps = stepsFor({"Nova Legacy.app"});
    // Must stop the test on a mismatch, since the lines below index into the steps.
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].action, InstallPlan::Step::Action::remove);
    // A remove step has no source; the bundle to delete is in "to".
    EXPECT_EQ(steps[0].from, File());
    EXPECT_EQ(steps[0].to, destination("app", "Nova Legacy.app"));
    EXPECT_EQ(steps[1].action, InstallPlan::Step::Action::install);
    EXPECT_EQ(steps[1].from, staged.getChildFile("Nova.app"));
    EXPECT_EQ(steps[1].to, destination("app", "Nova.app"));
}

// Nova.app is already installed, yet naming it adds no remove step: five names go in and only the
// install step comes out.
TEST_F(StagingSteps, OwnOrMissingOrForeignNamesAddNoStep)
{
    // "../Elsewhere.app" exists, but not beside the destination: only plain names are siblings.
    const auto steps = stepsFor({"Nova.app", "Missing.app", "../Elsewhere.app", "..", ""});
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0].action, InstallPlan::Step::Action::install);
}
} // namespace
} // namespace lumaret::test
