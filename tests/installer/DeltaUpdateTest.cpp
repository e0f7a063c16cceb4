// An update built from a delta and the installed copy: byte for byte the release, and every doubt
// (a changed installed copy, a damaged or cut delta) falls back to the full package before anything
// installed moves.

#include "core/DeltaFormat.h"
#include "core/Json.h"
#include "core/Log.h"
#include "server/DeltaMaker.h"
#include "installer/PlanJournal.h"
#include "support/CuttingProxy.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"
#include "PlanFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

namespace lumaret::test
{
namespace
{
// Runs updates from 1.0.0 to 1.1.0 against real packages and compares the installed trees with the
// published ones entry by entry. SetUp installs 1.0.0, publishes 1.1.0, makes a delta from the two
// zips and serves the delta's folder from a second server. The tests pass update() a delta offer
// and a package URL, where a missing package shows that the delta alone was enough and a real one
// lets the fallback finish. The log tells which way was taken and why. The order in SetUp matters,
// because both releases are published to the same zip path.
class DeltaUpdate : public StagingFixture
{
protected:
    void SetUp() override
    {
        // 1.0.0: a plug-in with a large file, a small one that changes, one that goes, and a link.
        auto made = bundle("Tide.vst3", "1.0.0");
        writeBytes(made.getChildFile("Contents/Resources/engine.bin"), randomBytes(400000, 1));
        writeBytes(made.getChildFile("Contents/Resources/gone.txt"), "only in 1.0.0\n");
        writeBytes(made.getChildFile("Contents/Resources/tables.bin"), randomBytes(200000, 2));
        // Sealed after the last write, so that the seal is made over the bundle's final content;
        // the same order is kept for 1.1.0 below.
        ASSERT_TRUE(sealBundle(made, key));
        bundle("Tide.clap", "1.0.0");
        v1 = publish(components(), "tide", "1.0.0");
        oldZip = (temp / "deltas").getChildFile("tide-1.0.0.zip");
        oldZip.getParentDirectory().createDirectory();
        // The copy has to be taken before 1.1.0 is published, which puts its own package at this
        // same path.
        ASSERT_TRUE(catalogue.getChildFile("packages/tide.zip").copyFileTo(oldZip));
        const auto installed = Installer::install(*api, url, v1, {}, "tide");
        ASSERT_TRUE(installed.result.wasOk()) << installed.result.getErrorMessage();

        // 1.1.0: engine.bin patched in its middle, tables.bin unchanged, gone.txt removed, a new
        // file, a new executable mode and the link pointed elsewhere; the clap only resealed.
        made = bundle("Tide.vst3", "1.1.0");
        // The same seed gives the same 400000 bytes as in 1.0.0, so only the 1000 bytes from
        // offset 200000 are replaced. Nothing here deletes gone.txt: the test relies on bundle()
        // starting the tree afresh.
        auto engine = randomBytes(400000, 1);
        engine.replace(200000, 1000, randomBytes(1000, 9));
        writeBytes(made.getChildFile("Contents/Resources/engine.bin"), engine);
        writeBytes(made.getChildFile("Contents/Resources/tables.bin"), randomBytes(200000, 2));
        writeBytes(made.getChildFile("Contents/Resources/new.txt"), "new in 1.1.0\n");
        made.getChildFile("Contents/Resources/new.txt").setExecutePermission(true);
        // symlink() fails with EEXIST when the name is taken, so the link that came with the
        // bundle goes first.
        made.getChildFile("Contents/Resources/Factory").deleteFile();
        ASSERT_EQ(::symlink("../Resources/Presets",
                            made.getChildFile("Contents/Resources/Factory").getFullPathName().toRawUTF8()),
                  0);
        ASSERT_TRUE(sealBundle(made, key));
        bundle("Tide.clap", "1.1.0");
        v2 = publish(components(), "tide", "1.1.0");
        newZip = catalogue.getChildFile("packages/tide.zip");
        // Kept apart from url, so that tests can name the full 1.1.0 package explicitly as the
        // fallback.
        fullUrl = url;

        deltaFile = (temp / "deltas").getChildFile("tide.delta");
        const auto made2 = server::makeDelta(oldZip, newZip, "1.0.0", "1.1.0", deltaFile);
        ASSERT_TRUE(made2.result.wasOk()) << made2.result.getErrorMessage();
        // A delta judged not worth it leaves no file behind, and the tests below would then have
        // nothing to serve.
        ASSERT_TRUE(made2.worthIt);
        deltas = std::make_unique<TestServer>(
            [this](httplib::Server& s)
            {
                s.Get("/d/(.+)",
                      [this](const httplib::Request& req, httplib::Response& res)
                      {
                          // Looked up at request time beside the delta, so a test can add or
                          // rewrite a file in that folder while the server runs. The old zip is
                          // served the same way.
                          const auto file = deltaFile.getSiblingFile(req.matches[1].str());
                          if (!file.existsAsFile())
                              return (void)(res.status = 404);
                          res.set_content(contentOf(file), "application/octet-stream");
                      });
            });
    }

    static juce::Array<Component> components()
    {
        return {component("vst3", "Tide.vst3"), component("clap", "Tide.clap")};
    }

    static void writeBytes(const File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    }

    DeltaOffer offerOf(const File& file) const
    {
        // Size and digest are read from the file now, so the offer has to be made after the file
        // is written. A later change to the file would no longer match it.
        return {"1.0.0", deltas->baseUrl() + "/d/" + file.getFileName(), file.getSize(),
                juce::SHA256(file).toHexString()};
    }

    // The old release's package, still served (the catalogue offers only the new one).
    String oldUrl() const { return deltas->baseUrl() + "/d/" + oldZip.getFileName(); }

    Installer::Outcome update(const std::optional<DeltaOffer>& offer, const String& packageUrl)
    {
        // The target is v2 whatever the URL; packageUrl is what the installer downloads if it
        // gives up on the delta.
        return Installer::install(*api, packageUrl, v2, {}, "tide", "1.0.0", {}, {}, offer);
    }

    // What the new release unpacks to, described entry by entry (names, kinds, modes, bytes, links).
    juce::StringArray published(const String& item) const
    {
        return describeTree(contents.getChildFile(item));
    }
    juce::StringArray installed(const String& type, const String& item) const
    {
        return describeTree(destination(type, item));
    }

    static String logText() { return readText(log::currentFile()); }

    Release v1, v2;
    File oldZip, newZip, deltaFile;
    String fullUrl;
    std::unique_ptr<TestServer> deltas;
};

TEST_F(DeltaUpdate, BuildsTheReleaseByteForByteFromTheInstalledCopy)
{
    const auto before = installed("clap", "Tide.clap");
    // The package URL leads nowhere, so any fallback would fail the install: success means that
    // the delta was used.
    const auto outcome = update(offerOf(deltaFile), server->baseUrl() + "/files/missing.zip");

    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_EQ(installed("vst3", "Tide.vst3"), published("Tide.vst3"));
    EXPECT_EQ(installed("clap", "Tide.clap"), published("Tide.clap"));
    // Guards against an update that leaves the clap alone, which differs between the releases only
    // by its version and seal.
    EXPECT_NE(before, installed("clap", "Tide.clap"));
    EXPECT_TRUE(verifyBundle(destination("vst3", "Tide.vst3")));
    EXPECT_TRUE(logText().contains("Install tide 1.1.0: built from the delta of"));
    EXPECT_TRUE(noWorkLeft());
    // Patched, unchanged, added and removed files were all there to build.
    delta::Manifest manifest;
    juce::int64 start = 0;
    ASSERT_TRUE(delta::readFile(deltaFile, manifest, start).wasOk());
    // A set, because only the kinds matter and not how many files have each. Comparing it whole
    // fails if one of the three ways to get a file is not exercised.
    std::set<String> sources;
    for (const auto& entry : manifest.entries)
        if (entry.type == delta::Entry::Type::file)
            sources.insert(entry.source == delta::Source::same    ? "same"
                           : entry.source == delta::Source::patch ? "patch"
                                                                  : "whole");
    EXPECT_EQ(sources, (std::set<String>{"same", "patch", "whole"}));
    EXPECT_TRUE(manifest.removed.contains("Tide.vst3/Contents/Resources/gone.txt"));
    EXPECT_LT(deltaFile.getSize(), v2.size / 4);
}

TEST_F(DeltaUpdate, AReleaseThatChangesEverythingGetsNoDeltaAndLeavesNothingBehind)
{
    auto made = bundle("Tide.vst3", "2.0.0");
    writeBytes(made.getChildFile("Contents/Resources/engine.bin"), randomBytes(400000, 7));
    writeBytes(made.getChildFile("Contents/Resources/tables.bin"), randomBytes(200000, 8));
    ASSERT_TRUE(sealBundle(made, key));
    bundle("Tide.clap", "2.0.0");
    publish(components(), "tide", "2.0.0");
    const auto folder = deltaFile.getParentDirectory();
    // Counted before the delta is made, so that a temporary file left beside the output shows up
    // as well as the output itself.
    const auto before = folder.findChildFiles(File::findFilesAndDirectories, false).size();

    const auto out = folder.getChildFile("tide-2.0.0.delta");
    // newZip is a path, and the publish above has put the 2.0.0 package there. The delta is
    // therefore from 1.0.0 to 2.0.0, although SetUp set the variable for 1.1.0.
    const auto made2 = server::makeDelta(oldZip, newZip, "1.0.0", "2.0.0", out);

    ASSERT_TRUE(made2.result.wasOk()) << made2.result.getErrorMessage();
    // Not worth it is a verdict and not an error: the result is ok and no file is written.
    EXPECT_FALSE(made2.worthIt);
    EXPECT_FALSE(out.exists());
    EXPECT_EQ(folder.findChildFiles(File::findFilesAndDirectories, false).size(), before);
}

TEST_F(DeltaUpdate, AChangedOrOtherInstalledCopyFallsBackToTheFullPackage)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        const char* why;
    };
    const std::vector<Case> cases{
        {"a patched file changed",
         [&]
         { writeBytes(destination("vst3", "Tide.vst3").getChildFile("Contents/Resources/engine.bin"), "x"); },
         "the installed copy differs: the installed Tide.vst3/Contents/Resources/engine.bin is not the one"},
        {"an unchanged file missing",
         [&] { destination("vst3", "Tide.vst3").getChildFile("Contents/Resources/tables.bin").deleteFile(); },
         "the installed copy differs: the installed copy lacks Tide.vst3/Contents/Resources/tables.bin"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts 1.0.0 back first, since the case before has changed the copy and then updated it to
        // 1.1.0.
        ASSERT_TRUE(Installer::install(*api, oldUrl(), v1, {}, "tide").result.wasOk());
        c.change();
        const auto outcome = update(offerOf(deltaFile), fullUrl);
        ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
        EXPECT_EQ(installed("vst3", "Tide.vst3"), published("Tide.vst3"));
        EXPECT_TRUE(logText().contains(String("Install tide 1.1.0: the full package, because ") + c.why))
            << logText();
    }
}

TEST_F(DeltaUpdate, ADamagedOrCutDeltaFailsBeforeAnythingMovesThenFallsBack)
{
    const auto bytes = contentOf(deltaFile);
    delta::Manifest manifest;
    juce::int64 start = 0;
    ASSERT_TRUE(delta::readFile(deltaFile, manifest, start).wasOk());
    juce::int64 patchAt = -1;
    // Entry offsets count from start, where the manifest ends. With start 500, offset 1000 and
    // length 200, patchAt is 1600, the middle of that patch. With several patches the last one
    // wins.
    for (const auto& entry : manifest.entries)
        if (entry.source == delta::Source::patch && entry.type == delta::Entry::Type::file)
            patchAt = start + entry.offset + entry.length / 2;
    ASSERT_GT(patchAt, 0);

    struct Case
    {
        const char* name;
        std::string content; // served as the delta, announced with its own digest
        // True announces the digest of the damaged bytes, so the digest check passes and the
        // damage must be found while reading or applying. False announces the digest of the good
        // delta, so the download itself is refused.
        bool announcedRight;
        const char* why;
    };
    auto flipped = bytes;
    // Flips a single bit and keeps the length, so the size can't give the damage away.
    flipped[(size_t)patchAt] ^= 0x40;
    const std::vector<Case> cases{
        {"a byte flipped on the way", flipped, false, "the delta arrived damaged"},
        {"a patch that doesn't apply", flipped, true, "the delta is damaged: "},
        {"cut short", bytes.substr(0, (size_t)patchAt), true, "the delta can't be read"},
        {"cut inside its manifest", bytes.substr(0, 40), true, "the delta can't be read"},
    };
    const auto v1Tree = installed("vst3", "Tide.vst3");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto served = deltaFile.getSiblingFile("served.delta");
        writeBytes(served, c.content);
        auto offer = offerOf(served);
        if (!c.announcedRight)
            offer.sha256 = juce::SHA256(deltaFile).toHexString();

        // Without a package to fall back to, the install fails with the installed copy as it was.
        const auto failed = update(offer, server->baseUrl() + "/files/missing.zip");
        EXPECT_TRUE(failed.result.failed());
        EXPECT_EQ(installed("vst3", "Tide.vst3"), v1Tree);
        EXPECT_TRUE(logText().contains(String("the full package, because ") + c.why)) << logText();

        writeBytes(served, c.content);
        const auto outcome = update(offer, fullUrl);
        ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
        EXPECT_EQ(installed("vst3", "Tide.vst3"), published("Tide.vst3"));
        // The fallback has just installed 1.1.0; the next case needs 1.0.0 again, both as the
        // delta's base and to match v1Tree.
        ASSERT_TRUE(Installer::install(*api, oldUrl(), v1, {}, "tide").result.wasOk());
        EXPECT_TRUE(noWorkLeft());
    }
}

TEST_F(DeltaUpdate, AKillDuringTheBuildLeavesTheInstalledVersionUntouched)
{
    const auto before = installed("vst3", "Tide.vst3");
    const auto beforeClap = installed("clap", "Tide.clap");
    // Killed after entry 1, 2, … of the build until it runs to its end.
    int kills = 0;
    // The bound only keeps a driver that is killed every time from running on for ever; normally
    // the loop ends at the break.
    for (int entry = 1; entry < 100; ++entry)
    {
        // Each run gets a new folder, so nothing left by a killed build can help or hinder the
        // next one.
        const auto work = Installer::createWorkFolder();
        const auto staged = work.getChildFile("staged");
        staged.createDirectory();
        const auto end = waitForChild(
            startChild({LUMARET_DELTA_DRIVER, std::to_string(entry),
                        deltaFile.getFullPathName().toStdString(), "1.0.0", "1.1.0", v2.sha256.toStdString(),
                        staged.getFullPathName().toStdString(), "vst3", "Tide.vst3", "clap", "Tide.clap"}));
        // Checked after the finished run too: building only fills the staged folder, and moving it
        // into place is a separate step.
        EXPECT_EQ(installed("vst3", "Tide.vst3"), before) << entry;
        EXPECT_EQ(installed("clap", "Tide.clap"), beforeClap) << entry;
        // A normal exit means that the number was past the last entry. The break comes before the
        // count, so with 12 entries to stop at, kills would end at 12.
        if (end.exited)
        {
            EXPECT_EQ(end.exitCode, 0);
            EXPECT_EQ(describeTree(staged.getChildFile("Tide.vst3")), published("Tide.vst3"));
            break;
        }
        EXPECT_EQ(end.signal, SIGKILL);
        ++kills;
    }
    EXPECT_GT(kills, 10);

    // The next update finds the installed copy as it was and builds from it.
    const auto outcome = update(offerOf(deltaFile), server->baseUrl() + "/files/missing.zip");
    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_EQ(installed("vst3", "Tide.vst3"), published("Tide.vst3"));
}

TEST_F(DeltaUpdate, ADeltaDownloadCutShortIsContinuedByTheNextUpdate)
{
    CuttingProxy proxy(deltas->port());
    proxy.cutAfter(deltaFile.getSize() / 2);
    auto offer = offerOf(deltaFile);
    offer.url = proxy.rewrite(offer.url);

    const auto cut = update(offer, fullUrl);
    // A cut connection is not treated as a bad delta: the update fails although the full package
    // can be reached, and the part already loaded is kept for the next try.
    ASSERT_TRUE(cut.result.failed());
    EXPECT_TRUE(cut.result.getErrorMessage().contains("Trying again continues from there."))
        << cut.result.getErrorMessage();
    EXPECT_TRUE(dataDir.getChildFile("partial/tide.delta.part").existsAsFile());
    EXPECT_NE(installed("vst3", "Tide.vst3"), published("Tide.vst3"));

    // Lifts the cut, so that the second download can run to its end.
    proxy.cutAfter(-1);
    const auto servedBefore = proxy.served();
    const auto outcome = update(offer, fullUrl);
    ASSERT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
    // The proxy's count runs on across updates, hence the difference. For a delta of 20000 bytes,
    // fewer than 14096 may pass, the missing half plus room for headers; starting again would take
    // all 20000.
    EXPECT_LT(proxy.served() - servedBefore, deltaFile.getSize() / 2 + 4096);
    EXPECT_EQ(installed("vst3", "Tide.vst3"), published("Tide.vst3"));
    // The kept part must go once it has been used, or a later download would find a stale one.
    EXPECT_FALSE(dataDir.getChildFile("partial/tide.delta.part").exists());
    EXPECT_TRUE(logText().contains("continuing a kept download"));
}
} // namespace
} // namespace lumaret::test
