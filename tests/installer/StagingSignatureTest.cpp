#include "support/StagingFixture.h"

#include <functional>
#include <tuple>

namespace lumaret::test
{
namespace
{
struct BundleType
{
    const char* type;
    const char* name;
};

struct Damage
{
    const char* what;
    std::function<void(const File& bundle)> apply;
};

void PrintTo(const BundleType& kind, std::ostream* out)
{
    *out << kind.type;
}

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.what;
}

File sealOf(const File& bundle)
{
    return bundle.getChildFile("Contents/_CodeSignature/CodeResources");
}

const BundleType bundleTypes[] = {{"vst3", "Nova.vst3"},
                                  {"au", "Nova.component"},
                                  {"clap", "Nova.clap"},
                                  {"aax", "Nova.aaxplugin"},
                                  {"app", "Nova.app"}};

const Damage damages[] = {
    {"Tampered", [](const File& b)
     { writeText(b.getChildFile("Contents/Resources/README.txt"), "changed after sealing\n"); }},
    {"Unsigned", [](const File& b) { b.getChildFile("Contents/_CodeSignature").deleteRecursively(); }},
    // Still a well-formed seal, but its signature no longer covers what it lists.
    {"BrokenSignature",
     [](const File& b) { writeText(sealOf(b), readText(sealOf(b)).replace("file - ", "file x ")); }},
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
    ASSERT_FALSE(verifyBundle(damaged));
    const auto release = publish({component("vst3", "Other.vst3"), component(kind.type, kind.name)});

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(),
              String(kind.name) + " failed its code signature check, so it was not installed.");
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

INSTANTIATE_TEST_SUITE_P(EveryBundleType, StagingSignature,
                         ::testing::Combine(::testing::ValuesIn(bundleTypes), ::testing::ValuesIn(damages)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).type) + "_" +
                                    std::get<1>(info.param).what;
                         });
} // namespace
} // namespace lumaret::test
