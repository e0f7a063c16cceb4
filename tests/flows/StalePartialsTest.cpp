// Kept downloads of releases that are no longer current go at the next refresh; they never count as
// an installed product.

#include "flows/Flows.h"
#include "installer/PartialDownload.h"

#include "core/Json.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"

namespace lumaret::test
{
namespace
{
class StalePartials : public StagingFixture
{
protected:
    StalePartials()
    {
        bundle("Nova.vst3");
        current = publish({component("vst3", "Nova.vst3")}, "nova");
        session = std::make_unique<Session>(server->baseUrl(), dataDir.getChildFile("state.json"));
    }

    // A kept download as an install that broke off leaves it.
    void keep(const String& fileName, const String& product, const String& sha256, juce::int64 size)
    {
        const auto folder = dataDir.getChildFile("partial");
        folder.createDirectory();
        writeText(folder.getChildFile(fileName + ".part"), "the first bytes");
        writeText(folder.getChildFile(fileName + ".json"),
                  juce::JSON::toString(json::object(
                      {{"product", product}, {"url", url}, {"size", size}, {"sha256", sha256}})));
    }

    bool kept(const String& fileName) const
    {
        return dataDir.getChildFile("partial/" + fileName + ".part").exists();
    }

    Release current;
    std::unique_ptr<Session> session;
};

TEST_F(StalePartials, RefreshRemovesThoseOfOldReleasesAndKeepsTheCurrentOne)
{
    keep("nova", "nova", current.sha256, current.size);
    keep("gone", "gone", current.sha256, current.size);                  // not in the library
    keep("%2E%2E", "..", String::repeatedString("0", 64), 10);           // nor this
    keep("other", "nova", current.sha256, current.size);                 // not its product's name
    writeText(dataDir.getChildFile("partial/orphan.part"), "no record"); // no record at all
    const auto snapshot = flows::refresh(*session);
    ASSERT_TRUE(snapshot.online);

    EXPECT_TRUE(kept("nova"));
    for (const auto* name : {"gone", "%2E%2E", "other", "orphan"})
        EXPECT_FALSE(kept(name)) << name;
    ASSERT_EQ(snapshot.products.size(), 1u);
    EXPECT_TRUE(snapshot.products[0].installedVersion.isEmpty()) << "a kept download is not an install";

    // A new release makes the kept download of the old one stale.
    bundle("Nova.vst3", "1.1.0");
    publish({component("vst3", "Nova.vst3")}, "nova", "1.1.0");
    flows::refresh(*session);
    EXPECT_FALSE(kept("nova"));
    EXPECT_FALSE(dataDir.getChildFile("partial/nova.json").exists());
}

TEST_F(StalePartials, OfflineOrHeldByAnInstallTheyStay)
{
    keep("nova", "nova", "0000", 5);
    {
        Session offline("http://127.0.0.1:" + String(closedPort()), dataDir.getChildFile("state.json"));
        EXPECT_FALSE(flows::refresh(offline).online);
        EXPECT_TRUE(kept("nova"));
    }
    Release old = current;
    old.sha256 = "0000";
    old.size = 5;
    PartialDownload held("nova", url, old);
    ASSERT_TRUE(held.claimed());
    flows::refresh(*session);
    EXPECT_TRUE(kept("nova"));
}
} // namespace
} // namespace lumaret::test
