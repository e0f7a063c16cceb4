// Downloads that break off are kept and continued: each way a download can end early, and each way
// a kept download can turn out not to belong to the release any more.

#include "installer/PartialDownload.h"

#include "core/Json.h"
#include "core/Platform.h"
#include "support/CuttingProxy.h"
#include "support/Messages.h"
#include "support/OwnTestChild.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaret::test
{
namespace
{
// Puts a CuttingProxy between the installer and the test server, so that a test can end a transfer
// after a chosen number of bytes and count what was sent. The usual course is to publish a
// package, break off an install, look at part() and record(), then install again and compare
// served() before and after. Limits set with cutAfter stay in force until cutAfter(-1) lifts them.
class Resume : public StagingFixture
{
protected:
    // A plug-in whose package is about `bytes` long: one file of random bytes, which zip can't shrink.
    Release publishLarge(size_t bytes, const String& version = "1.0.0")
    {
        const auto made = makeBundle(contents.getChildFile("Tide.vst3"));
        juce::MemoryBlock noise(bytes);
        // The fixed seed gives the same noise on every run, so a failure can be repeated with the
        // same contents.
        juce::Random(42).fillBitsRandomly(noise.getData(), noise.getSize());
        made.getChildFile("Contents/Resources").createDirectory();
        EXPECT_TRUE(made.getChildFile("Contents/Resources/noise.bin")
                        .replaceWithData(noise.getData(), noise.getSize()));
        // The seal comes after the last file is written and before packing; a file added later
        // would not be covered by it.
        EXPECT_TRUE(sealBundle(made, key));
        return publish({component("vst3", "Tide.vst3")}, "tide", version);
    }

    // Only the download address is led through the proxy. The product is always "tide", which is
    // what ties a second call to the download kept by the first.
    Installer::Outcome installThrough(const Release& release, const InstallProgress& progress = {},
                                      const CancelToken& cancel = {})
    {
        return Installer::install(*api, proxy->rewrite(url), release, progress, "tide", {}, cancel);
    }

    // The published package was made from the contents folder, so a test must leave that folder
    // unchanged until this comparison.
    bool installedAsPublished() const
    {
        const auto installed = destination("vst3", "Tide.vst3");
        return installed.isDirectory() &&
               describeTree(installed) == describeTree(contents.getChildFile("Tide.vst3"));
    }

    // The bytes received so far; record() describes the release they belong to, with its product,
    // size and digest. A part is continued only while the two still match the release asked for.
    File part() const { return dataDir.getChildFile("partial/tide.part"); }
    File record() const { return dataDir.getChildFile("partial/tide.json"); }

    // The base class's SetUp isn't called, so the server has to be running once the constructors
    // are done.
    void SetUp() override { proxy = std::make_unique<CuttingProxy>(server->port()); }

    // As a member of the derived class it is destroyed before the base's members, so the proxy
    // goes away while the server it forwards to is still there.
    std::unique_ptr<CuttingProxy> proxy;
};

// The connection drops, the user's cancel token is set, or the whole process dies without any
// clean-up.
enum class Interruption
{
    cut,
    cancel,
    killed
};

class ResumeAfter : public Resume, public ::testing::WithParamInterface<Interruption>
{
protected:
    // Breaks the download off at about 90 % of the package, the way this test is about.
    void interrupt(const Release& release)
    {
        // Multiplying first keeps the precision of the whole-number division: 4,194,304 bytes give
        // 3,774,873.
        const auto at = release.size * 9 / 10;
        // The callback cancels its own copy, and the install is given another; the cancel case
        // works because copies of a token share one state.
        const CancelToken stop;
        const auto pastNinetyPercent = [at, stop](InstallStage stage, InstallBytes bytes)
        {
            if (stage == InstallStage::downloading && bytes.done >= at)
                stop.cancel();
        };

        switch (GetParam())
        {
        case Interruption::cut:
        {
            proxy->cutAfter(at);
            // The expected percentage is worked out from the part file after the install has
            // returned, rounded down: 3,770,000 of 4,194,304 bytes read as 89%.
            const auto outcome = installThrough(release);
            // The row says how far it got, and that the next install goes on from there.
            EXPECT_EQ(outcome.result.getErrorMessage(), cutOff + " The download stopped at " +
                                                            String(part().getSize() * 100 / release.size) +
                                                            "%. Trying again continues from there.");
            // Less than the 90 % of the cut, which leaves room for rounding and for bytes that
            // were sent but not stored.
            EXPECT_GE(part().getSize() * 100 / release.size, 80);
            proxy->cutAfter(-1);
            break;
        }
        case Interruption::cancel:
            EXPECT_EQ(installThrough(release, pastNinetyPercent, stop).result.getErrorMessage(),
                      "Cancelled.");
            break;
        case Interruption::killed:
        {
            // This test program again, running ResumeChild, which kills itself at that point.
            const auto description = juce::JSON::toString(json::object({{"url", proxy->rewrite(url)},
                                                                        {"size", release.size},
                                                                        {"sha256", release.sha256},
                                                                        {"at", at}}));
            // SIGKILL takes the whole process with it, so this install can't run inside the test
            // itself. The child gets the release and the stopping point as JSON in the environment
            // variable.
            const pid_t child = startOwnTest({"ResumeChild.*", "LUMARET_TEST_RESUME_CHILD", description});
            ASSERT_NE(child, -1);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A normal exit would mean that the install ended before it reached the stopping
            // point, and then there would be no interruption to test.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            Installer::recoverInterruptedPlans(); // what the next start of the manager does
            break;
        }
        }
    }
};

TEST_P(ResumeAfter, KeepsWhatArrivedAndFetchesOnlyTheRest)
{
    const auto release = publishLarge(4 << 20);
    interrupt(release);

    EXPECT_FALSE(destination("vst3", "Tide.vst3").exists());
    EXPECT_TRUE(noWorkLeft());
    // Without its record a part can't be matched to a release and would be fetched again from the
    // start.
    ASSERT_TRUE(record().existsAsFile());
    const auto kept = part().getSize();
    EXPECT_GT(kept, release.size / 2);
    EXPECT_LT(kept, release.size);

    // The proxy's count covers everything since it was made, so only the difference belongs to the
    // second install. With a package of 4,200,000 bytes and 3,780,000 kept, that may be at most
    // 421,024.
    const auto before = proxy->served();
    const auto outcome = installThrough(release);
    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    // The rest of the package and one answer's header, nothing more.
    EXPECT_LE(proxy->served() - before, release.size - kept + 1024);
    EXPECT_TRUE(installedAsPublished());
    EXPECT_FALSE(part().exists());
    EXPECT_FALSE(record().exists());
    // Counts every entry, so a leftover lock file would fail the test too.
    EXPECT_EQ(dataDir.getChildFile("partial").getNumberOfChildFiles(File::findFilesAndDirectories), 0);
}

// The result becomes the last part of the test's name, where GoogleTest accepts only letters,
// digits and underscores.
std::string interruptionName(const ::testing::TestParamInfo<Interruption>& info)
{
    return info.param == Interruption::cut      ? "ConnectionCut"
           : info.param == Interruption::cancel ? "Cancel"
                                                : "ProcessKilled";
}

INSTANTIATE_TEST_SUITE_P(EachInterruption, ResumeAfter,
                         ::testing::Values(Interruption::cut, Interruption::cancel, Interruption::killed),
                         interruptionName);

// The figure: a cut at 90 % of a package, then the completed install. LUMARET_RESUME_MB makes the
// package larger (256 gives the figure of the note in the README: 10.0 % the second time).
TEST_F(Resume, SecondTransferAfterACutAtNinetyPercentIsTheRestOnly)
{
    // Text that isn't a number reads as 0, which jmax raises to 1, so the package is never empty.
    const auto megabytes =
        juce::jmax(1, juce::SystemStats::getEnvironmentVariable("LUMARET_RESUME_MB", "8").getIntValue());
    // The cast comes before the shift because 2048 << 20 would no longer fit into an int.
    const auto release = publishLarge((size_t)megabytes << 20);
    proxy->cutAfter(release.size * 9 / 10);
    ASSERT_FALSE(installThrough(release).result.wasOk());
    proxy->cutAfter(-1);

    const auto before = proxy->served();
    ASSERT_TRUE(installThrough(release).result.wasOk());
    const auto share = (double)(proxy->served() - before) / (double)release.size;
    std::printf("resume: package %lld bytes, second transfer %lld bytes (%.1f %%)\n", (long long)release.size,
                (long long)(proxy->served() - before), share * 100.0);
    // The rest is 10 % of the package; the other two points allow for headers and for bytes sent
    // before the cut but not kept. For 8,388,608 bytes the limit is about 1,006,600, against a
    // rest of about 838,900.
    EXPECT_LE(share, 0.12);
    EXPECT_TRUE(installedAsPublished());
}

// A kept download that doesn't belong to the release asked for is dropped, and the whole package
// fetched again.
struct Tampering
{
    const char* name;
    // Called between the interrupted install and the next one, when both files exist.
    std::function<void(const File& part, const File& record)> apply;
};

// The record must hold a JSON object, as getDynamicObject() gives null for anything else. The var
// refers to that object and doesn't copy it, so the new value shows up when json is printed.
void editRecord(const File& record, const char* key, const var& value)
{
    auto json = juce::JSON::parse(record.loadFileAsString());
    json.getDynamicObject()->setProperty(key, value);
    record.replaceWithText(juce::JSON::toString(json));
}

class ResumeRefused : public Resume, public ::testing::WithParamInterface<Tampering>
{
};

TEST_P(ResumeRefused, StartsAfreshAndInstallsThePackage)
{
    const auto release = publishLarge(1 << 20);
    proxy->cutAfter(release.size / 2);
    ASSERT_FALSE(installThrough(release).result.wasOk());
    proxy->cutAfter(-1);
    // Without a kept part the second install would fetch everything anyway, and the test would
    // prove nothing about refusing it.
    ASSERT_TRUE(part().existsAsFile());
    GetParam().apply(part(), record());

    const auto before = proxy->served();
    const auto outcome = installThrough(release);
    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    // Continuing from the half that was kept would send only about half the package, so reaching
    // the full size shows that the part was dropped.
    EXPECT_GE(proxy->served() - before, release.size);
    EXPECT_TRUE(installedAsPublished());
}

// The false digest is "ab" 32 times, 64 hex digits, so it has the form of a real SHA-256 and fails
// only by its value. The last case adds 2 MiB to the part of a package of about 1 MiB, which makes
// it longer than the whole.
INSTANTIATE_TEST_SUITE_P(
    EachMismatch, ResumeRefused,
    ::testing::Values(
        Tampering{"OtherDigest", [](const File&, const File& r)
                  { editRecord(r, "sha256", String::repeatedString("ab", 32)); }},
        Tampering{"OtherSize", [](const File&, const File& r) { editRecord(r, "size", 12345); }},
        Tampering{"OtherProduct", [](const File&, const File& r) { editRecord(r, "product", "aurora"); }},
        Tampering{"RecordNotJson", [](const File&, const File& r) { r.replaceWithText("{\"product\": "); }},
        Tampering{"RecordMissing", [](const File&, const File& r) { r.deleteFile(); }},
        Tampering{"PartLongerThanThePackage", [](const File& p, const File&)
                  { p.appendData(std::string(2 << 20, 'x').data(), 2 << 20); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the record still matches and the part keeps its length, so nothing is wrong at the outset;
// the damage shows only when the digest of the completed package is compared.
TEST_F(Resume, DamagedKeptPartIsCaughtByTheDigestAndDropped)
{
    const auto release = publishLarge(1 << 20);
    proxy->cutAfter(release.size / 2);
    ASSERT_FALSE(installThrough(release).result.wasOk());
    proxy->cutAfter(-1);
    {
        // JUCE opens an existing file at its end, so the position is moved back and bytes 100 to
        // 106 are overwritten without changing the length. The inner block closes the stream,
        // which writes the bytes out before the next install reads them.
        juce::FileOutputStream out(part());
        out.setPosition(100);
        out.write("garbage", 7);
    }
    EXPECT_EQ(installThrough(release).result.getErrorMessage(),
              "The download was damaged on the way. Try again.");
    EXPECT_FALSE(part().exists());
    EXPECT_FALSE(destination("vst3", "Tide.vst3").exists());
    // With the damaged part gone, this install starts from the first byte; had it stayed, every
    // new try would fail in the same way.
    EXPECT_TRUE(installThrough(release).result.wasOk());
    EXPECT_TRUE(installedAsPublished());
}

TEST_F(Resume, AnInstallOfTheSameProductUnderWayKeepsItsDownloadToItself)
{
    const auto release = publishLarge(1 << 20);
    // Lives until the end of the test, so both installs below find the product claimed. The claim
    // also holds against another object in the same process, as `second` shows.
    PartialDownload held("tide", url, release);
    ASSERT_TRUE(held.claimed());
    PartialDownload second("tide", url, release);
    EXPECT_FALSE(second.claimed());

    // The second install downloads into its work folder instead, and still installs.
    proxy->cutAfter(release.size / 2);
    // Nothing kept: nothing to continue from.
    EXPECT_EQ(installThrough(release).result.getErrorMessage(), cutOff);
    EXPECT_FALSE(part().exists());
    proxy->cutAfter(-1);
    // Succeeds while `held` still has the claim: being refused it costs an install the chance to
    // continue, not the install itself.
    EXPECT_TRUE(installThrough(release).result.wasOk());
}

// A download that ends before the first byte of the package arrives keeps nothing, and so leaves
// nothing in the folder of kept downloads: no record, no lock.
struct NothingArrives
{
    const char* name;
    const char* path; // on a server that answers without the package; empty: the address itself
    // Used only when path is empty. With both empty, the installer is given an empty address.
    const char* address;
    const char* message;
};

class KeptNothing : public StagingFixture, public ::testing::WithParamInterface<NothingArrives>
{
};

TEST_P(KeptNothing, LeavesNoRecordAndNoLock)
{
    // Three answers without the whole package: an error whose JSON message is passed on to the
    // user, an error without a body, reported by its status, and a partial answer to a request
    // that asked for no range.
    TestServer answers(
        [](httplib::Server& s)
        {
            s.Get("/gone.zip",
                  [](const httplib::Request&, httplib::Response& res)
                  {
                      res.status = 404;
                      res.set_content(R"({"message": "This package is no longer offered."})",
                                      "application/json");
                  });
            s.Get("/busy.zip", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
            s.Get("/part.zip",
                  [](const httplib::Request&, httplib::Response& res)
                  {
                      res.status = 206;
                      // The total agrees with release.size below, so the answer is turned down for
                      // its status and not for a wrong size.
                      res.set_header("Content-Range", "bytes 0-9/4096");
                      res.set_content("0123456789", "application/zip");
                  });
        });
    Release release;
    release.version = "1.0.0";
    release.size = 4096;
    // Has the length of a SHA-256 but needn't match anything, since no package arrives to be
    // compared with it.
    release.sha256 = String::repeatedString("ab", 32);
    release.components.add(component("vst3", "Tide.vst3"));
    const auto& c = GetParam();
    const auto address = String(c.path).isNotEmpty() ? answers.baseUrl() + c.path : String(c.address);

    const auto outcome = Installer::install(*api, address, release, {}, "tide");

    EXPECT_EQ(outcome.result.getErrorMessage(), c.message);
    const auto partial = dataDir.getChildFile("partial");
    // Comparing the tree as text makes a failure list the files that were left behind.
    EXPECT_EQ(describeTree(partial).joinIntoString("\n"), "");
    EXPECT_TRUE(noWorkLeft());
}

INSTANTIATE_TEST_SUITE_P(
    EachAnswer, KeptNothing,
    ::testing::Values(NothingArrives{"NotFound", "/gone.zip", "", "This package is no longer offered."},
                      NothingArrives{"Unavailable", "/busy.zip", "", "The download failed (503)."},
                      NothingArrives{"PartOfThePackageUnasked", "/part.zip", "",
                                     "The download failed (206)."},
                      NothingArrives{"NoAddress", "", "", "The download address is not secure."},
                      NothingArrives{"InsecureAddress", "", "http://example.com/tide.zip",
                                     "The download address is not secure."}),
    [](const auto& info) { return std::string(info.param.name); });

/** The install that ResumeAfter kills, in a process of its own; nothing to do in a normal run. */
TEST(ResumeChild, InstallsUntilKilled)
{
    // Only the parent test sets this variable; in a normal run it is absent, the result is no
    // object and the test is skipped.
    const auto description = json::parse(platform::environment("LUMARET_TEST_RESUME_CHILD"));
    if (!description.isObject())
        GTEST_SKIP() << "started by ResumeAfter only";
    Release release;
    release.version = "1.0.0";
    release.size = (juce::int64)description["size"];
    release.sha256 = description["sha256"].toString();
    // Filled in by hand because this test has no fixture; type and source have to name the same
    // bundle as publishLarge does.
    Component component;
    component.type = "vst3";
    component.source = "Tide.vst3";
    release.components.add(component);
    const auto at = (double)(juce::int64)description["at"];
    const auto url = description["url"].toString();
    Installer::install(
        Api(url.upToFirstOccurrenceOf("/files/", false, false)), url, release,
        [&](InstallStage stage, InstallBytes bytes)
        {
            // SIGKILL can't be caught and no destructor runs, so the disk stays just as it was at
            // this report of progress.
            if (stage == InstallStage::downloading && (double)bytes.done >= at)
                ::raise(SIGKILL);
        },
        "tide");
    ADD_FAILURE() << "the install was not killed";
}

struct IdCase
{
    const char* id;
    const char* fileName;
};

// Product ids become file names, so an id must not be able to lead out of the folder or hide the
// file. In these cases letters, digits, "-" and "_" stay, and each other byte becomes "%" and two
// hex digits: "é" is C3 A9 in UTF-8 and turns into "%C3%A9".
class PartialNames : public ::testing::TestWithParam<IdCase>
{
};

TEST_P(PartialNames, StayInsideTheFolder)
{
    // The ids are UTF-8 bytes; JUCE's plain constructor from const char* expects ASCII, hence
    // fromUTF8.
    EXPECT_EQ(PartialDownload::fileNameFor(String::fromUTF8(GetParam().id)), GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(Ids, PartialNames,
                         ::testing::Values(IdCase{"aurora", "aurora"}, IdCase{"Tide_2-pro", "Tide_2-pro"},
                                           IdCase{"..", "%2E%2E"},
                                           IdCase{"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
                                           IdCase{".hidden", "%2Ehidden"}, IdCase{"a b", "a%20b"},
                                           IdCase{"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"}));

TEST(PartialNamesLong, AreShortenedAndStillDistinct)
{
    // Both ids have 300 characters and differ only in the last, so simply cutting them to 100
    // would give the same name, and two products would share one part file.
    const auto a = PartialDownload::fileNameFor(String::repeatedString("a", 300));
    const auto b = PartialDownload::fileNameFor(String::repeatedString("a", 299) + "b");
    EXPECT_LE(a.length(), 100);
    EXPECT_NE(a, b);
}
} // namespace
} // namespace lumaret::test
