// An update asks for a delta from the installed version; the catalogue server offers one when it
// holds that release and the delta is worth it; anything doubtful installs the full package.

#include "flows/Flows.h"

#include "core/Json.h"
#include "core/Log.h"
#include "installer/KeptVersion.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"

namespace lumaret::test
{
namespace
{
// Publishes releases of one product and updates it through a session with its state file in the
// data folder. Each test settles which earlier releases the server holds by where it calls
// keepAsEarlier between two publishes.
class DeltaUpdateFlow : public StagingFixture
{
protected:
    DeltaUpdateFlow()
    {
        session = std::make_unique<Session>(server->baseUrl(), dataDir.getChildFile("state.json"));
    }

    // Nova with a plug-in holding a large file that a release changes a little, or wholly.
    Release publishNova(const String& version, unsigned seed = 1)
    {
        auto made = bundle("Nova.vst3", version);
        auto engine = randomBytes(600000, seed);
        // Overwrites 100 bytes in the middle with exactly 100 others, so the size stays 600000:
        // for "1.0.0" that is 5 characters and 95 dots. Two versions made with the same seed
        // differ in the engine only there. The version must not be longer than 100 characters, or
        // the count of dots would wrap around.
        engine.replace(300000, 100, version.toStdString() + std::string(100 - (size_t)version.length(), '.'));
        made.getChildFile("Contents/Resources/engine.bin").replaceWithData(engine.data(), engine.size());
        // Sealed after the engine is in, so that the seal is made on the bundle as it gets
        // published.
        EXPECT_TRUE(sealBundle(made, key));
        return publish({component("vst3", "Nova.vst3")}, "nova", version);
    }

    // Asks the server directly, without the install flow, so that the offer itself can be looked
    // at. An empty installed is left out of the request altogether, as when nothing is installed
    // yet.
    var downloadAnswer(const String& installed)
    {
        auto request = json::object({{"platform", "mac"}, {"arch", "arm64"}, {"product", "nova"}});
        if (installed.isNotEmpty())
            request.getDynamicObject()->setProperty("installed", installed);
        return api->post("/v1/download", request).json;
    }

    static String logText() { return readText(log::currentFile()); }

    std::unique_ptr<Session> session;
};

TEST_F(DeltaUpdateFlow, AnUpdateDownloadsOnlyTheDeltaAndKeepsTheVersionItReplaces)
{
    publishNova("1.0.0");
    ASSERT_TRUE(flows::install(*session, "nova", {}).wasOk());
    // The order counts: 1.0.0 is set aside before 1.1.0 is published, which gives the server the
    // earlier release that a delta has to start from.
    keepAsEarlier("nova", "1.0.0");
    const auto release = publishNova("1.1.0");

    int64 downloaded = 0, standsFor = 0;
    const auto result = flows::install(*session, "nova",
                                       [&](InstallStage stage, InstallBytes bytes)
                                       {
                                           // The last downloading report wins. total is what this
                                           // download fetches and package the size of the full
                                           // package it stands for, so with a delta the two differ
                                           // widely.
                                           if (stage == InstallStage::downloading)
                                               downloaded = bytes.total, standsFor = bytes.package;
                                       });

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(describeTree(destination("vst3", "Nova.vst3")),
              describeTree(contents.getChildFile("Nova.vst3")));
    EXPECT_EQ(standsFor, release.size);
    EXPECT_GT(downloaded, 0);
    // Random bytes barely compress, so the 600000 of the engine keep the full package at about
    // that size or more. A fifth leaves the delta some 120000 bytes, a bound that a full download
    // could not meet.
    EXPECT_LT(downloaded, release.size / 5);
    EXPECT_EQ(session->store.installed["nova"].version, "1.1.0");
    const auto keptVersion = kept::find("nova");
    ASSERT_TRUE(keptVersion.has_value());
    EXPECT_EQ(keptVersion->version, "1.0.0");
    EXPECT_TRUE(logText().contains("Install nova 1.1.0: built from the delta of"));
}

TEST_F(DeltaUpdateFlow, TheServerOffersADeltaOnlyFromAnEarlierReleaseItHoldsAndOnlyWhenWorthIt)
{
    publishNova("1.0.0");
    keepAsEarlier("nova", "1.0.0");
    publishNova("1.1.0");

    const auto offered = downloadAnswer("1.0.0");
    ASSERT_TRUE(offered["delta"].isObject());
    EXPECT_EQ(offered["delta"]["from"].toString(), "1.0.0");
    // The offer is followed to its end, because its size and digest must be those of the bytes
    // that its address really gives.
    const auto delta = DeltaOffer::fromVar(offered["delta"]);
    ASSERT_TRUE(delta.has_value());
    const auto fetched = temp / "fetched.delta";
    ASSERT_TRUE(api->download(delta->url, fetched, {}).wasOk());
    EXPECT_EQ(fetched.getSize(), delta->size);
    EXPECT_EQ(juce::SHA256(fetched).toHexString(), delta->sha256);

    // Nothing installed, a version the server doesn't hold, and the current release itself: none
    // of them has an earlier release to start from, so the answer names 1.1.0 without a delta.
    for (const auto installed : {"", "0.9.0", "1.1.0"})
    {
        SCOPED_TRACE(installed);
        const auto answer = downloadAnswer(installed);
        EXPECT_EQ(answer["version"].toString(), "1.1.0");
        EXPECT_TRUE(answer["delta"].isVoid());
    }

    // A release that changes everything is downloaded whole: a delta would cost about as much.
    keepAsEarlier("nova", "1.1.0");
    // Seed 77 changes the engine's random bytes throughout, so neither of the two releases held
    // has enough in common with 2.0.0 for a delta to pay.
    publishNova("2.0.0", 77);
    EXPECT_TRUE(downloadAnswer("1.1.0")["delta"].isVoid());
    EXPECT_TRUE(downloadAnswer("1.0.0")["delta"].isVoid());
}

TEST_F(DeltaUpdateFlow, AnOfferThatIsNotQuiteOneInstallsTheFullPackage)
{
    publishNova("1.0.0");
    ASSERT_TRUE(flows::install(*session, "nova", {}).wasOk());
    const auto release = publishNova("1.1.0");
    // The faulty offers use this address too. It leads to a real package, so an offer is turned
    // down for what it says and not for a dead address.
    const auto full = url;

    struct Case
    {
        const char* name;
        var delta;
        const char* why;
    };
    // Two digits 32 times give 64, the length of a SHA-256 in hex. The digest is well formed, so
    // the rows that use it are turned down for the fault they name.
    const auto digest = String::repeatedString("ab", 32);
    const std::vector<Case> cases{
        {"not an object", "nonsense", "the offered delta is not an object"},
        {"no digest", json::object({{"from", "1.0.0"}, {"url", full}, {"size", 10}}),
         "the offered delta lacks its version, address or digest"},
        {"a size in text",
         json::object({{"from", "1.0.0"}, {"url", full}, {"size", "10"}, {"sha256", digest}}),
         "the offered delta has no size"},
        {"from another version",
         json::object({{"from", "0.9.0"}, {"url", full}, {"size", 10}, {"sha256", digest}}),
         "the delta offered starts from 0.9.0, not the installed 1.0.0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Plays the catalogue server: a correct answer for the full package, with the row's delta
        // added. The handler holds c, full and release by reference, which works because answering
        // is destroyed at the end of each turn, before any of them.
        TestServer answering(
            [&](httplib::Server& s)
            {
                s.Post("/v1/download",
                       [&](const httplib::Request&, httplib::Response& res)
                       {
                           auto answer = json::object(
                               {{"version", release.version},
                                {"sha256", release.sha256},
                                {"size", release.size},
                                {"components",
                                 juce::Array<var>{json::object({{"type", "vst3"}, {"source", "Nova.vst3"}})}},
                                {"url", full},
                                {"delta", c.delta}});
                           res.set_content(juce::JSON::toString(answer).toStdString(), "application/json");
                       });
            });
        Session other(answering.baseUrl(), dataDir.getChildFile("state.json"));
        // Brings in the receipt for 1.0.0, the installed version that the last row's offer is
        // measured against.
        other.store.load();
        const auto result = flows::install(other, "nova", {});
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        // Each row has a reason of its own, so a line logged for an earlier row can't satisfy a
        // later one.
        EXPECT_TRUE(logText().contains(String("Install nova: the full package, because ") + c.why))
            << logText();
        EXPECT_EQ(describeTree(destination("vst3", "Nova.vst3")),
                  describeTree(contents.getChildFile("Nova.vst3")));
        // The receipt says 1.0.0 again for the next case (the files don't matter to it).
        other.store.installed["nova"].version = "1.0.0";
        // The next row's session reads its receipts from disk, so the version has to be saved and
        // not only changed in memory.
        ASSERT_TRUE(other.store.save());
    }
}
} // namespace
} // namespace lumaret::test
