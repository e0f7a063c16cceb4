#include "core/Formats.h"
#include "support/StagingFixture.h"

#include <functional>
#include <tuple>

namespace lumaret::test
{
namespace
{
struct BundleType
{
    String type;
    String name;
};

struct Damage
{
    const char* what;
    std::function<void(const File& bundle)> apply;
    bool sealHolds = false; // signed by another team: a valid seal, but not the maker's
};

void PrintTo(const BundleType& kind, std::ostream* out)
{
    *out << kind.type.toStdString();
}

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.what;
}

File sealOf(const File& bundle)
{
    return bundle.getChildFile("Contents/_CodeSignature/CodeResources");
}

/** A bundle "Nova.<ending>" of every kind the manager installs. */
std::vector<BundleType> bundleTypes()
{
    std::vector<BundleType> all;
    for (const auto& kind : formats::table())
        if (*kind.folder != 0)
            all.push_back({kind.key, String("Nova") + kind.bundleEnding});
    return all;
}

const Damage damages[] = {
    {"Tampered", [](const File& b)
     { writeText(b.getChildFile("Contents/Resources/README.txt"), "changed after sealing\n"); }},
    {"Unsigned", [](const File& b) { b.getChildFile("Contents/_CodeSignature").deleteRecursively(); }},
    // Still a well-formed seal, but its signature no longer covers what it lists.
    {"BrokenSignature",
     [](const File& b) { writeText(sealOf(b), readText(sealOf(b)).replace("file - ", "file x ")); }},
    // A valid seal, made with a key that isn't the manager's maker's.
    {"OtherTeam",
     [](const File& b)
     { ASSERT_TRUE(sealBundle(b, makeKey(b.getParentDirectory().getSiblingFile("other.pem")))); },
     true},
};

class StagingSignature : public StagingFixture,
                         public ::testing::WithParamInterface<std::tuple<BundleType, Damage>>
{
};

TEST_P(StagingSignature, RefusesTheBundleAndInstallsNothing)
{
    const auto& [kind, damage] = GetParam();
    // A sound bundle comes first, so that a refusal must also keep it from being installed.
    bundle("Other.vst3");
    const auto damaged = bundle(kind.name);
    damage.apply(damaged);
    ASSERT_EQ(verifyBundle(damaged), damage.sealHolds);
    const auto release = publish({component("vst3", "Other.vst3"), component(kind.type, kind.name)});

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(),
              String(kind.name) + (damage.sealHolds
                                       ? " isn't signed by Lumaret's developer, so it wasn't installed."
                                       : " failed its code signature check, so it was not installed."));
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

// A manager without a team of its own (an unsigned build) takes any valid signature, as its own
// update does; a broken one still fails.
using StagingSigner = StagingFixture;

TEST_F(StagingSigner, AManagerWithoutTeamAcceptsAnySigner)
{
    manager.reset();
    const auto other = makeKey(temp / "other.pem");
    const auto nova = bundle("Nova.vst3");
    ASSERT_TRUE(sealBundle(nova, other));
    const auto outcome = install(publish({component("vst3", "Nova.vst3")}));
    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_TRUE(verifyBundle(destination("vst3", "Nova.vst3")));
}

// When the signing tool can't tell which team made the manager (here it is killed while it reads
// the manager), no product passes on the guess that there is none.
TEST_F(StagingSigner, AManagerWhoseTeamCantBeToldTakesNoProduct)
{
    bundle("Nova.vst3");
    const auto release = publish({component("vst3", "Nova.vst3")});
    Installer::Outcome outcome;
    {
        const TeamUntold untold(temp / "tools", manager->bundle);
        outcome = install(release);
    }
    EXPECT_EQ(outcome.result.getErrorMessage(),
              "Nova.vst3 failed its code signature check, so it was not installed.");
    EXPECT_FALSE(installRoot.exists());
}

INSTANTIATE_TEST_SUITE_P(EveryBundleType, StagingSignature,
                         ::testing::Combine(::testing::ValuesIn(bundleTypes()), ::testing::ValuesIn(damages)),
                         [](const auto& info) {
                             return std::get<0>(info.param).type.toStdString() + "_" +
                                    std::get<1>(info.param).what;
                         });
} // namespace
} // namespace lumaret::test
