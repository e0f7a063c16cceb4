/*
 * Runs whole installs against a package served by the fixture and checks the outcome, its exact
 * message, the destinations and the work area. A test seals bundles in the contents folder and
 * publishes them. It then alters the release, the address, the environment or the disk so that one
 * particular step has to respond, and calls install. Alterations that must not show up as a
 * damaged download are made before publishing, the others after it. Refusal tests look at the
 * destinations as well as the message, because a correct message alone doesn't prove that nothing
 * was moved.
 */
#include "support/StagingFixture.h"

namespace lumaret::test
{
namespace
{
class StagingInstall : public StagingFixture
{
protected:
    // The four kinds of bundle a product ships, sealed and published as one package.
    Release publishAll()
    {
        bundle("Nova.vst3");
        bundle("Nova.component");
        bundle("Nova.clap");
        bundle("Nova.app");
        // Taken in the order of the component list below, because the first test pairs sources[i]
        // with the i-th installed path.
        sources = describeEach({"Nova.vst3", "Nova.component", "Nova.clap", "Nova.app"});
        return publish({component("vst3", "Nova.vst3"), component("au", "Nova.component"),
                        component("clap", "Nova.clap"), component("app", "Nova.app")});
    }

    std::vector<juce::StringArray> describeEach(const StringArray& names)
    {
        std::vector<juce::StringArray> trees;
        for (auto& name : names)
            trees.push_back(describeTree(contents.getChildFile(name)));
        return trees;
    }

    // Empty until publishAll has run; a test that publishes by itself must not read it.
    std::vector<juce::StringArray> sources;
};

TEST_F(StagingInstall, PutsEveryComponentInPlaceWithModesAndLinks)
{
    auto release = publishAll();
    // Set on the release alone, after the bundles are sealed and packed, so the version in the
    // outcome has to come from the release.
    release.version = "1.4.2";
    Recorder recorder;
    const auto outcome = install(release, &recorder);

    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_EQ(outcome.version, "1.4.2");
    // The order matters as well: paths are reported in the order of the release's components.
    const StringArray expected{destination("vst3", "Nova.vst3").getFullPathName(),
                               destination("au", "Nova.component").getFullPathName(),
                               destination("clap", "Nova.clap").getFullPathName(),
                               destination("app", "Nova.app").getFullPathName()};
    EXPECT_EQ(outcome.paths, expected);
    EXPECT_TRUE(outcome.shortcuts.isEmpty());

    for (int i = 0; i < expected.size(); ++i)
    {
        const auto tree = describeTree(File(expected[i]));
        EXPECT_EQ(tree, sources[(size_t)i]) << expected[i];
        // Two equal trees would prove little if describeTree left out modes or digests, so one
        // full line is spelled out here.
        EXPECT_TRUE(tree.contains(
            "Contents/MacOS/Example file x " +
            juce::SHA256(File(expected[i]).getChildFile("Contents/MacOS/Example")).toHexString()));
        EXPECT_TRUE(tree.contains("Contents/Resources/Factory link -> Presets"));
        // The seal has to survive packing, unpacking and moving, so it is checked again on the
        // installed copy.
        EXPECT_TRUE(verifyBundle(File(expected[i])));
    }

    EXPECT_EQ(recorder.stages(), (StringArray{"Downloading", "Checking", "Installing"}));
    // Starting at 0.0 makes a first report of -1.0 fail. Equal neighbours pass, so 0.4, 0.4, 1.0
    // is fine, but 0.4, 0.3 is not.
    double last = 0.0;
    for (auto& [stage, fraction] : recorder.reports)
        if (stage == "Downloading")
        {
            EXPECT_GE(fraction, last);
            EXPECT_LE(fraction, 1.0);
            last = fraction;
        }
        else
            EXPECT_EQ(fraction, -1.0) << stage;
    // Also fails when no download report came at all, since last would still be 0.0.
    EXPECT_EQ(last, 1.0);
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(StagingInstall, ReleaseWithoutComponentsFailsBeforeAnyDownload)
{
    auto release = publishAll();
    // The package itself stays published and intact, so the empty list is the only reason to fail.
    release.components.clear();
    Recorder recorder;
    const auto outcome = install(release, &recorder);

    EXPECT_EQ(outcome.result.getErrorMessage(), "This release has nothing to install.");
    EXPECT_TRUE(recorder.reports.empty());
    // Stricter than finding no leftovers: the work area must never have been created.
    EXPECT_FALSE(dataDir.getChildFile("work").exists());
}

TEST_F(StagingInstall, UnannouncedSizeSkipsTheSizeCheckAndReportsNoMeasure)
{
    auto release = publishAll();
    // Zero stands for "not announced", not for an empty package. With no total there is nothing to
    // divide by, so the fraction stays at -1.0.
    release.size = 0;
    Recorder recorder;
    const auto outcome = install(release, &recorder);

    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    int downloading = 0;
    for (auto& [stage, fraction] : recorder.reports)
        if (stage == "Downloading")
        {
            ++downloading;
            EXPECT_EQ(fraction, -1.0);
        }
    // Without this count the loop above would pass even if no download report had been made.
    EXPECT_GT(downloading, 0);
}

TEST_F(StagingInstall, DigestAnnouncedInCapitalsMatches)
{
    auto release = publishAll();
    // Hex digits mean the same in either case, so the comparison must not depend on it.
    release.sha256 = release.sha256.toUpperCase();
    const auto outcome = install(release);
    EXPECT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_TRUE(destination("app", "Nova.app").isDirectory());
}

// One way in which the announcement and the package disagree. The package is never touched; only
// the release's size or digest is.
struct PackageCase
{
    // Becomes the test's suffix, so it may hold only letters, digits and underscores, and must be
    // unique among the cases.
    const char* name;
    // Added to the announced size. For a package of 5000 bytes, 1 announces 5001 and the download
    // seems cut off, while -1 announces 4999 and it seems too long.
    int64 sizeChange;
    bool damageDigest;
    const char* message;
};

// GoogleTest finds this by argument lookup in the type's own namespace; otherwise a failure would
// print the struct as raw bytes.
void PrintTo(const PackageCase& c, std::ostream* out)
{
    *out << c.name;
}

class StagingPackageCheck : public StagingInstall, public ::testing::WithParamInterface<PackageCase>
{
};

TEST_P(StagingPackageCheck, RefusesThePackageAndInstallsNothing)
{
    auto release = publishAll();
    release.size += GetParam().sizeChange;
    // The digest of another text is well formed, so it is refused for its value and not for its
    // shape.
    if (GetParam().damageDigest)
        release.sha256 = juce::SHA256(String("something else").toUTF8()).toHexString();

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(), GetParam().message);
    // Even the root folder must be absent, so no parent folder was prepared for a component
    // either.
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

// Each case carries a single fault, so the message shows which check stopped the install.
INSTANTIATE_TEST_SUITE_P(
    Cases, StagingPackageCheck,
    ::testing::Values(
        // The package is one byte shorter than announced, although its digest is right.
        PackageCase{"OneByteShort", 1, false, "The download was incomplete. Try again."},
        PackageCase{"LongerThanAnnounced", -1, false, "The download was incomplete. Try again."},
        PackageCase{"OtherDigest", 0, true, "The download was damaged on the way. Try again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StagingInstall, PackageThatIsNotAZipFailsToUnpack)
{
    writeText(contents.getChildFile("x"), "x");
    // The returned release is dropped because it describes the package that is about to be
    // overwritten.
    publish({component("vst3", "Nova.vst3")});
    const auto zip = catalogue.getChildFile("packages/sample.zip");
    writeText(zip, "this is not a zip archive");
    // Size and digest are taken from the overwritten file, so both checks pass and unpacking is
    // the first step that can fail.
    Release release;
    release.size = zip.getSize();
    release.sha256 = juce::SHA256(zip).toHexString();
    release.components.add(component("vst3", "Nova.vst3"));

    const auto outcome = install(release);
    const auto message = outcome.result.getErrorMessage();
    EXPECT_TRUE(message.startsWith("Couldn't unpack the download: ")) << message;
    // The prefix alone isn't enough: the reason for the failure has to follow it.
    EXPECT_GT(message.length(), String("Couldn't unpack the download: ").length());
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(StagingInstall, DownloadFailurePassesItsMessageUnchanged)
{
    auto release = publishAll();
    url = server->baseUrl() + "/files/packages/missing.zip";
    // The same download made directly supplies the expected text, so this test doesn't depend on
    // its wording. The assertion below keeps it from comparing the messages of two successes.
    const auto direct = api->download(url, temp / "probe.zip", nullptr);
    ASSERT_TRUE(direct.failed());

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(), direct.getErrorMessage());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(StagingInstall, InsecureDownloadAddressIsRefused)
{
    auto release = publishAll();
    // Only the host changes. The other tests install from the local address, so it is the foreign
    // host that gets this one refused.
    url = url.replace("127.0.0.1", "example.com");
    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(), "The download address is not secure.");
    EXPECT_TRUE(noWorkLeft());
}

// The parameter is the name of the stage at which the recorder asks to stop.
class StagingCancel : public StagingInstall, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(StagingCancel, StopsWithCancelledAndLeavesEveryDestinationAsItWas)
{
    // An older copy is already installed; it must survive untouched.
    auto old = makeBundle(destination("vst3", "Nova.vst3"), {});
    const auto before = describeTree(old);
    auto release = publishAll();

    Recorder recorder;
    recorder.stopAt = GetParam();
    const auto outcome = install(release, &recorder);

    EXPECT_EQ(outcome.result.getErrorMessage(), "Cancelled.");
    // No later stage may report once the stop was asked for.
    EXPECT_EQ(recorder.reports.back().first, GetParam());
    EXPECT_EQ(describeTree(old), before);
    // The older copy already created the install root, so its absence can't be the test here; each
    // destination is checked by itself.
    EXPECT_FALSE(destination("au", "Nova.component").exists());
    EXPECT_FALSE(destination("clap", "Nova.clap").exists());
    EXPECT_FALSE(destination("app", "Nova.app").exists());
    EXPECT_TRUE(noWorkLeft());
}

// These must match the recorder's stage names exactly. Without a name generator the tests are
// numbered 0 to 2 in this order.
INSTANTIATE_TEST_SUITE_P(EachStage, StagingCancel,
                         ::testing::Values("Downloading", "Checking", "Installing"));

TEST_F(StagingInstall, TamperedBundleIsRefusedAndNothingBeforeItIsInstalled)
{
    bundle("Nova.vst3");
    const auto tampered = bundle("Nova.component");
    // Changed after sealing but before publishing, so the package's own size and digest are right
    // and only the bundle's seal is wrong.
    writeText(tampered.getChildFile("Contents/Resources/README.txt"), "changed after sealing\n");
    ASSERT_FALSE(verifyBundle(tampered));
    const auto release = publish({component("vst3", "Nova.vst3"), component("au", "Nova.component")});

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(),
              "Nova.component failed its code signature check, so it was not installed.");
    // The sound Nova.vst3 comes first in the release, so a missing root shows that every bundle is
    // checked before one is moved.
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(StagingInstall, UnknownTypeFailsBeforeItsSignatureIsChecked)
{
    bundle("Nova.vst3");
    // Unsealed: a signature check would fail with a different message.
    makeBundle(contents.getChildFile("Nova.dll"), {});
    const auto release = publish({component("vst3", "Nova.vst3"), component("vst2", "Nova.dll")});
    // Under an install root every type has a folder; only the real locations know no "vst2".
    const auto home = temp / "home";
    // With the root variable unset the real per-user locations apply, so HOME is pointed into the
    // temporary folder to keep the test off the developer's own files. Both settings last until
    // the end of the test.
    const ScopedEnv homeEnv("HOME", home.getFullPathName()), noRoot("LUMARET_INSTALL_ROOT", std::nullopt);

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(), "VST2 isn't supported on this computer yet.");
    EXPECT_FALSE(home.exists());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(StagingInstall, ReplacedSiblingIsRemovedAndTheOldCopyReplaced)
{
    const auto legacy = makeBundle(destination("app", "Nova Legacy.app"), {});
    BundleSpec oldSpec;
    // A version other than the new bundle's makes the two trees differ, so the comparison at the
    // end can tell a replaced copy from one left alone.
    oldSpec.version = "0.9.0";
    makeBundle(destination("app", "Nova.app"), oldSpec);
    const auto keep = makeBundle(destination("app", "Other.app"), {});
    bundle("Nova.app", "1.0.0");
    const auto source = describeTree(contents.getChildFile("Nova.app"));
    // Three kinds of name: a sibling that exists and must go, the component's own name, which must
    // not remove what is being installed, and one that isn't there, which must not cause a
    // failure.
    const auto release = publish({component("app", "Nova.app", {"Nova Legacy.app", "Nova.app", "Gone.app"})});

    const auto outcome = install(release);
    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_FALSE(legacy.exists());
    EXPECT_TRUE(keep.isDirectory());
    EXPECT_EQ(describeTree(destination("app", "Nova.app")), source);
    // Only the installed bundle is listed; the removed sibling leaves no entry.
    EXPECT_EQ(outcome.paths, StringArray{destination("app", "Nova.app").getFullPathName()});
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(StagingInstall, FailureWhileApplyingRollsBackAndPassesTheMessageOn)
{
    auto release = publishAll();
    // A file where the CLAP folder should be: the third step can't create its parent.
    writeText(installRoot.getChildFile("clap"), "in the way");

    const auto outcome = install(release);
    EXPECT_EQ(outcome.result.getErrorMessage(),
              "Couldn't create " + installRoot.getChildFile("clap").getFullPathName() + ".");
    // Both come before the CLAP component in the release, so their steps have to be undone when
    // the third one fails.
    EXPECT_FALSE(destination("vst3", "Nova.vst3").exists());
    EXPECT_FALSE(destination("au", "Nova.component").exists());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(StagingInstall, UnwritableDestinationIsRefusedBeforeAnythingMoves)
{
    auto release = publishAll();
    // /proc accepts no new files, not even from root.
    ScopedEnv root("LUMARET_INSTALL_ROOT", String("/proc/lumaret-test"));

    const auto outcome = install(release);
    // Names the folder of the first component, not the root that was set.
    EXPECT_EQ(outcome.result.getErrorMessage(), "Lumaret can't write to /proc/lumaret-test/vst3.");
    EXPECT_TRUE(noWorkLeft());
}
TEST_F(StagingInstall, NoWorkFolderMeansNoDownload)
{
    auto release = publishAll();
    // A file where the work area should be: no work folder can be made in it.
    writeText(dataDir.getChildFile("work"), "in the way");

    const auto outcome = install(release);
    // The message gives the data folder, not the blocked "work" path inside it.
    EXPECT_EQ(outcome.result.getErrorMessage(), "Couldn't write the download to disk: the work folder in " +
                                                    dataDir.getFullPathName() + " could not be created.");
    EXPECT_FALSE(installRoot.exists());
}
} // namespace
} // namespace lumaret::test
