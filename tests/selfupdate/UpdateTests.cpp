/*
 * Runs whole updates against a local catalogue server and checks either the copy swapped in or the
 * message of the refusal and what is left on disk. The reported progress doubles as a trace of how
 * far an update got: up to 0.95 for the download, or -1 when its size is unknown, then 0.96, 0.98
 * and 1.0. Flawed packages and announcements form a table that one parameterised test runs
 * through, while cancelling, unsigned copies and server failures have tests of their own.
 */
#include "SelfUpdateFixture.h"

#include <unistd.h>

namespace lumaret::test
{
namespace
{
const String incomplete = "The update information from the server is incomplete.";

// The later steps start at 0.96. The -1.0 reported for a download of unknown size also counts as
// part of the download here.
bool downloadFraction(double value)
{
    return value < 0.96;
}
} // namespace

TEST_F(SelfUpdateTest, SwapsInTheNewCopyAndLeavesNothingBehind)
{
    const auto announced = publish(managerSpec("1.2.0"), key);

    const auto result = runUpdate("1.2.0", announced.sha256, announced.size);

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(versionOf(runningCopy), "1.2.0");
    EXPECT_EQ(readText(runningCopy.getChildFile("Contents/Resources/notes.txt")), "Lumaret 1.2.0\n");
    EXPECT_TRUE(verifyBundle(runningCopy));
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_FALSE(apps.getChildFile("previous.app").exists());
    // Lumaret.app alone is left, which also rules out leftovers under names that the two checks
    // above don't look for.
    EXPECT_EQ(apps.getNumberOfChildFiles(File::findFilesAndDirectories), 1);

    // At least one download report and the three closing steps. It has to be an ASSERT, as end() -
    // 3 below is undefined for a shorter list.
    ASSERT_GE(progressSeen.size(), 4u);
    const std::vector<double> tail(progressSeen.end() - 3, progressSeen.end());
    EXPECT_EQ(tail, (std::vector<double>{0.96, 0.98, 1.0}));
    double last = 0.0;
    // Visits all but the last three reports. The addition stands on the left because size() is
    // unsigned and a subtraction could wrap; with five reports, i takes 0 and 1.
    for (size_t i = 0; i + 3 < progressSeen.size(); ++i)
    {
        EXPECT_GE(progressSeen[i], last);
        EXPECT_LE(progressSeen[i], 0.95);
        last = progressSeen[i];
    }
    EXPECT_DOUBLE_EQ(last, 0.95);
}

TEST_F(SelfUpdateTest, AcceptsAnUpperCaseDigest)
{
    const auto announced = publish(managerSpec("1.2.0"), key);

    // Hex digits mean the same in either case, so the comparison must not depend on how the server
    // writes them.
    const auto result = runUpdate("1.2.0", announced.sha256.toUpperCase(), announced.size);

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(versionOf(runningCopy), "1.2.0");
}

TEST_F(SelfUpdateTest, WithoutAnnouncedSizeReportsNoMeasureAndSkipsTheSizeCheck)
{
    // A package of several blocks (random, so that it doesn't compress), so that the download
    // reports more than once.
    auto shape = managerSpec("1.2.0");
    // In base64 the noise grows by a third, to about 400000 characters. Compression can win back
    // little more than that growth, so some 300000 bytes still have to be downloaded.
    juce::MemoryBlock noise(300000);
    juce::Random(42).fillBitsRandomly(noise.getData(), noise.getSize());
    shape.files.set("Contents/Resources/payload.txt", noise.toBase64Encoding());
    const auto announced = publish(shape, key);

    const auto result = runUpdate("1.2.0", announced.sha256, 0);

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    std::vector<double> during;
    std::copy_if(progressSeen.begin(), progressSeen.end(), std::back_inserter(during), downloadFraction);
    ASSERT_GE(during.size(), 2u);
    for (auto value : during)
        EXPECT_EQ(value, -1.0);
    EXPECT_EQ(progressSeen.back(), 1.0);
}

TEST_F(SelfUpdateTest, WithoutAnnouncedSizeTheDigestStillCounts)
{
    const auto announced = publish(managerSpec("1.2.0"), key);

    // The digest has the full 64 digits, so the announcement passes as complete and the failure
    // comes from comparing the downloaded file.
    const auto result = runUpdate("1.2.0", String::repeatedString("0", 64), 0);

    EXPECT_EQ(result.getErrorMessage(),
              "The update didn't match what Lumaret published, so it wasn't installed.");
    expectUnchanged();
    (void)announced;
}

TEST_F(SelfUpdateTest, MoreBytesThanAnnouncedStayBelowTheCheckingMarkAndFail)
{
    const auto announced = publish(managerSpec("1.2.0"), key);

    // Measured against half its real size, the download would overrun its part of the scale if the
    // reports weren't capped at 0.95.
    const auto result = runUpdate("1.2.0", announced.sha256, announced.size / 2);

    EXPECT_EQ(result.getErrorMessage(), "The update didn't download completely. Try again.");
    ASSERT_FALSE(progressSeen.empty());
    for (auto value : progressSeen)
        EXPECT_LE(value, 0.95);
    expectUnchanged();
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(SelfUpdateTest, RefusesIncompleteAnnouncementsBeforeTouchingTheDisk)
{
    const auto announced = publish(managerSpec("1.2.0"), key);
    struct Case
    {
        const char* what;
        String version, sha256;
    };
    // The first two digests lie just either side of the 64 hex digits of a SHA-256. Each row
    // spoils one value and keeps the other good.
    const Case cases[] = {
        {"63 characters", "1.2.0", announced.sha256.dropLastCharacters(1)},
        {"65 characters", "1.2.0", announced.sha256 + "0"},
        {"no digest", "1.2.0", ""},
        {"no version", "", announced.sha256},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto apps_before = apps.getNumberOfChildFiles(File::findFilesAndDirectories);
        EXPECT_EQ(runUpdate(c.version, c.sha256, announced.size).getErrorMessage(), incomplete);
        // No report at all means the refusal came before the download began.
        EXPECT_TRUE(progressSeen.empty());
        EXPECT_EQ(apps.getNumberOfChildFiles(File::findFilesAndDirectories), apps_before);
        expectUnchanged();
    }
}

// Declared ahead because the two types need each other: Refusal's callback takes the fixture, and
// the fixture is parameterised with Refusal.
class SelfUpdateRefusal;

struct Refusal
{
    const char* name;
    String expected; // ending in ':' when only the start of the message is fixed
    // Builds and serves the package, and returns its true digest and size.
    std::function<Announced(SelfUpdateRefusal&)> prepare;
    // Optional; changes only what is announced, after the package is already being served.
    std::function<void(Announced&)> alter = {};
};

// Makes the protected members of the fixture public, since the lambdas in the table are not
// members of it and reach them from outside.
class SelfUpdateRefusal : public SelfUpdateTest, public ::testing::WithParamInterface<Refusal>
{
public:
    using SelfUpdateTest::key;
    using SelfUpdateTest::publish;
    using SelfUpdateTest::publishFile;
    using SelfUpdateTest::temp;
};

TEST_P(SelfUpdateRefusal, LeavesTheRunningCopyAlone)
{
    const auto& refusal = GetParam();
    auto announced = refusal.prepare(*this);
    if (refusal.alter)
        refusal.alter(announced);

    const auto result = runUpdate("1.2.0", announced.sha256, announced.size);

    EXPECT_TRUE(result.failed());
    if (refusal.expected.endsWithChar(':'))
    {
        // Only the text up to the colon and the blank after it are fixed; the detail that follows
        // is left open.
        EXPECT_TRUE(result.getErrorMessage().startsWith(refusal.expected + " ")) << result.getErrorMessage();
    }
    else
    {
        EXPECT_EQ(result.getErrorMessage(), refusal.expected);
    }
    expectUnchanged();
    EXPECT_TRUE(workFolders().isEmpty());
    // A good package reports 0.98 just before 1.0. No refused one gets that far, so the signature
    // and team checks have to come before that report.
    for (auto value : progressSeen)
        EXPECT_LT(value, 0.98);
}

// Seals with the running copy's own key, so the team matches and a row fails for the flaw it adds.
Announced sealedWith(SelfUpdateRefusal& t, const BundleSpec& shape,
                     const std::function<void(const File&)>& change = {})
{
    return t.publish(shape, t.key, change);
}

// The message tells which check stopped the package, so a row must get past the checks that come
// before its own. SizeMismatch, for instance, announces one byte too many and keeps the right
// digest, and VersionTextDiffers carries 1.2 where 1.2.0 is announced: equal as numbers, but not
// as text.
const Refusal refusals[] = {
    {"DigestMismatch", "The update didn't match what Lumaret published, so it wasn't installed.",
     [](auto& t) { return sealedWith(t, managerSpec("1.2.0")); },
     [](Announced& a) { a.sha256 = String::repeatedString("ab", 32); }},
    {"SizeMismatch", "The update didn't download completely. Try again.",
     [](auto& t) { return sealedWith(t, managerSpec("1.2.0")); }, [](Announced& a) { a.size += 1; }},
    {"NotAZip", "Couldn't unpack the update:",
     [](auto& t)
     {
         // The announcement gives this file's real size and digest, so it passes both comparisons
         // and fails at the unpacking.
         writeText(t.temp / "garbage.zip", "this is not a zip archive\n");
         return t.publishFile(t.temp / "garbage.zip");
     }},
    {"NoLumaretInTheZip", "The update doesn't contain Lumaret.",
     [](auto& t) { return t.publish(managerSpec("1.2.0"), t.key, {}, "Other.app"); }},
    {"LumaretIsALink", "The update doesn't contain Lumaret.",
     [](auto& t)
     {
         return sealedWith(t, managerSpec("1.2.0"),
                           [](const File& bundle)
                           {
                               // The sealed bundle stays in the package under another name, so
                               // following the link would lead to a good copy. The link itself has
                               // to be refused.
                               ASSERT_TRUE(bundle.moveFileTo(bundle.getSiblingFile("Real.app")));
                               ASSERT_EQ(symlink("Real.app", bundle.getFullPathName().toRawUTF8()), 0);
                           });
     }},
    {"WrongIdentifier", "The update isn't Lumaret, so it wasn't installed.",
     [](auto& t)
     {
         auto shape = managerSpec("1.2.0");
         // Begins with the right identifier, so a comparison of the beginning alone would let it
         // through.
         shape.identifier = "audio.lumaret.manager.beta";
         return sealedWith(t, shape);
     }},
    {"NoInfoPlist", "The update isn't Lumaret, so it wasn't installed.",
     [](auto& t)
     {
         // This bundle has no seal either, yet the expected message is about identity: that check
         // comes before the signature's.
         return t.publish(managerSpec("1.2.0"), File(),
                          [](const File& bundle)
                          { bundle.getChildFile("Contents/Info.plist").deleteFile(); });
     }},
    {"VersionTextDiffers", "The update isn't the version announced, so it wasn't installed.",
     [](auto& t) { return sealedWith(t, managerSpec("1.2")); }},
    {"TamperedAfterSealing", "The update's signature isn't valid, so it wasn't installed.",
     [](auto& t)
     {
         return sealedWith(t, managerSpec("1.2.0"),
                           [](const File& bundle)
                           { writeText(bundle.getChildFile("Contents/Resources/notes.txt"), "changed\n"); });
     }},
    {"Unsealed", "The update's signature isn't valid, so it wasn't installed.",
     [](auto& t) { return t.publish(managerSpec("1.2.0"), File()); }},
    {"OtherTeam", "The update isn't signed by Lumaret's developer, so it wasn't installed.",
     [](auto& t) { return t.publish(managerSpec("1.2.0"), makeKey(t.temp / "keys/other.pem")); }},
};

// The row's name becomes part of the test's name, so it must be unique and hold nothing but
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, SelfUpdateRefusal, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdateTest, UnsignedRunningCopyAcceptsAnyValidSignature)
{
    // Rebuilt without a seal: no team to compare with.
    makeBundle(runningCopy, managerSpec("1.0.2"));
    // Makes sure that no seal survived the rebuild; with a team to compare, the other key's
    // package would be refused.
    ASSERT_EQ(selfupdate::teamOf(runningCopy), "");
    const auto other = makeKey(temp / "keys/other.pem");
    const auto announced = publish(managerSpec("1.2.0"), other);

    const auto result = runUpdate("1.2.0", announced.sha256, announced.size);

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(selfupdate::teamOf(runningCopy), teamOfKey(other));
}

TEST_F(SelfUpdateTest, UnsignedRunningCopyStillNeedsAValidSignature)
{
    makeBundle(runningCopy, managerSpec("1.0.2"));
    const auto announced = publish(managerSpec("1.2.0"), File());

    const auto result = runUpdate("1.2.0", announced.sha256, announced.size);

    EXPECT_EQ(result.getErrorMessage(), "The update's signature isn't valid, so it wasn't installed.");
    // Only the version is compared, as expectUnchanged() also asks for a valid seal, which this
    // rebuilt copy doesn't have.
    EXPECT_EQ(versionOf(runningCopy), "1.0.2");
}

// When the signing tool can't tell who signed the running copy (here it is killed while it reads
// it), no update passes on the guess that there is no team.
TEST_F(SelfUpdateTest, ARunningCopyWhoseTeamCantBeToldTakesNoUpdate)
{
    // Validly sealed by another team, which a copy taken for unsigned would accept. The refusal
    // therefore shows that an unknown team is kept apart from no team.
    const auto announced = publish(managerSpec("1.2.0"), makeKey(temp / "keys/other.pem"));
    auto result = Result::ok();
    {
        const TeamUntold untold(temp / "tools", runningCopy);
        result = runUpdate("1.2.0", announced.sha256, announced.size);
    }

    EXPECT_EQ(result.getErrorMessage(),
              "Lumaret couldn't tell who signed it, so the update wasn't installed.");
    EXPECT_EQ(versionOf(runningCopy), "1.0.2");
}

TEST_F(SelfUpdateTest, CancellingChangesNothing)
{
    const auto announced = publish(managerSpec("1.2.0"), key);
    struct Case
    {
        double at;
        String expected;
    };
    // An empty expectation: the failure without a message of its own.
    const Case cases[] = {{0.96, ""}, {0.98, ""}, {0.5, "Cancelled."}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.at);
        // 0.5 stands for any block of the download.
        cancel = CancelToken();
        answer = [&](double fraction)
        {
            // The conditional covers the whole test: 0.5 cancels at the first report below 0.96,
            // while 0.96 and 0.98 wait for exactly that value.
            if (c.at == 0.5 ? fraction < 0.96 : fraction == c.at)
                cancel.cancel();
        };

        const auto result = runUpdate("1.2.0", announced.sha256, announced.size);

        EXPECT_TRUE(result.failed());
        if (c.expected.isEmpty())
        {
            EXPECT_TRUE(selfupdate::isCancellation(result)) << result.getErrorMessage();
        }
        else
        {
            EXPECT_EQ(result.getErrorMessage(), c.expected);
        }
        expectUnchanged();
        EXPECT_TRUE(workFolders().isEmpty());
        // 1.0 is the report of a finished update, so a cancelled one must not give it.
        EXPECT_EQ(std::count(progressSeen.begin(), progressSeen.end(), 1.0), 0);
    }
}

TEST_F(SelfUpdateTest, RefusesWhatWhyNotRefuses)
{
    const auto announced = publish(managerSpec("1.2.0"), key);
    const auto notABundle = temp / "Lumaret";
    notABundle.createDirectory();

    // The package and its announcement are good, so the folder, which is no app bundle, is the
    // only ground for refusal.
    const auto result = selfupdate::update(notABundle, *api, "1.2.0", announced.sha256, announced.size, {});

    EXPECT_EQ(result.getErrorMessage(), "This copy of Lumaret isn't an app bundle.");
}

TEST_F(SelfUpdateTest, WithoutCallbackStillUpdates)
{
    const auto announced = publish(managerSpec("1.2.0"), key);

    // Calling an empty std::function throws, so the update has to check the progress callback
    // before each report.
    const auto result = selfupdate::update(runningCopy, *api, "1.2.0", announced.sha256, announced.size, {});

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(versionOf(runningCopy), "1.2.0");
}

TEST_F(SelfUpdateTest, ServerFailureIsPassedOnUnchanged)
{
    publish(managerSpec("1.2.0"), key);
    catalogue.getChildFile("app/Lumaret.zip").deleteFile();
    writeText(catalogue.getChildFile("catalogue.json"), R"({ "products": [] })");

    // The catalogue no longer lists an app. The digest only needs its 64 digits, so that the
    // request is made at all instead of being refused as incomplete.
    const auto result = runUpdate("1.2.0", String::repeatedString("0", 64), 100);

    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().isNotEmpty());
    expectUnchanged();
    EXPECT_TRUE(workFolders().isEmpty());
}
} // namespace lumaret::test
