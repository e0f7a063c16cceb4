/*
 * Drives the install and uninstall flows against a local catalogue server and compares three views
 * of the outcome: the result's message, the files on disk, and the receipts both in the session's
 * memory and in the state file. The fixture publishes signed bundles and holds a session on that
 * server; tests that need a particular answer start a server of their own and point a second
 * session at it. A receipt must follow what happened on disk, so refused, cancelled and failed
 * runs are checked for what they left alone as well as for their message.
 */
#include "flows/Flows.h"

#include "core/Json.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"

namespace lumaret::test
{
namespace
{
class InstallFlows : public StagingFixture
{
protected:
    InstallFlows() { session = std::make_unique<Session>(server->baseUrl(), stateFile); }

    /** A product "nova" with a plug-in and an app, listed by the catalogue server. */
    void publishNova(const String& version = "1.0.0")
    {
        // The bundles have to exist before publish, which packs what is in the contents folder at
        // that moment. Calling this again with another version replaces the release on offer.
        bundle("Nova.vst3", version);
        bundle("Nova.app", version);
        publish({component("vst3", "Nova.vst3"), component("app", "Nova.app")}, "nova", version);
    }

    StringArray novaPaths() const
    {
        // The order matches the components in publishNova, because expectReceipt compares the
        // paths in order.
        return {destination("vst3", "Nova.vst3").getFullPathName(),
                destination("app", "Nova.app").getFullPathName()};
    }

    /** The receipts as the state file holds them now. */
    std::map<String, Store::Receipt> saved() const
    {
        // A new Store reads the file from scratch, so this shows what reached the disk even where
        // the session's memory says otherwise.
        Store store(stateFile);
        store.load();
        return store.installed;
    }

    // Sets the receipt in memory and on disk together, so that a test starts with both in
    // agreement. A failed assertion here leaves only this helper; the test itself goes on.
    void giveReceipt(const String& id, const Store::Receipt& receipt)
    {
        session->store.installed[id] = receipt;
        ASSERT_TRUE(session->store.save());
    }

    // Initialised before the constructor's body runs, which passes it to the session. The file
    // itself doesn't exist until something saves, and some tests rely on that to show that nothing
    // was recorded.
    File stateFile = dataDir.getChildFile("state.json");
    std::unique_ptr<Session> session;
};

void expectReceipt(const std::map<String, Store::Receipt>& receipts, const String& id, const String& version,
                   const StringArray& paths)
{
    // The lookup must not add an entry, and a missing one has to end the helper before the
    // iterator is used. The shortcuts are expected to be empty for every receipt checked this way.
    const auto found = receipts.find(id);
    ASSERT_NE(found, receipts.end()) << id;
    EXPECT_EQ(found->second.version, version);
    EXPECT_EQ(found->second.paths, paths);
    EXPECT_TRUE(found->second.shortcuts.isEmpty());
}

TEST_F(InstallFlows, InstallPutsTheProductInPlaceAndRecordsItsReceipt)
{
    publishNova("1.3.0");
    Recorder recorder;
    const auto result = flows::install(*session, "nova", recorder.callback());

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(recorder.stages(), (StringArray{"Preparing", "Downloading", "Checking", "Installing"}));
    EXPECT_EQ(recorder.reports.front().second, -1.0);
    for (auto& path : novaPaths())
        EXPECT_TRUE(File(path).isDirectory()) << path;
    // Checked in memory and then from the file, since either could be updated without the other.
    expectReceipt(session->store.installed, "nova", "1.3.0", novaPaths());
    expectReceipt(saved(), "nova", "1.3.0", novaPaths());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(InstallFlows, ACancelAtTheFirstDownloadReportStopsThere)
{
    publishNova();
    Recorder recorder;
    // The recorder cancels its own token when this stage is reported, from inside the callback, so
    // the flow meets the cancel at a fixed point rather than after some delay.
    recorder.stopAt = "Downloading";
    const auto result = flows::install(*session, "nova", recorder.callback(), recorder.cancel);

    EXPECT_EQ(result.getErrorMessage(), "Cancelled.");
    // One report for Preparing and one for Downloading. A third would mean the flow went on after
    // the cancel.
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_TRUE(session->store.installed.empty());
    EXPECT_FALSE(stateFile.exists());
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(InstallFlows, DownloadRequestNamesPlatformArchAndProductAndPassesTheRefusalOn)
{
    // The handler runs on the server's thread while the test waits in install, so the body is
    // shared between two threads and is locked on both sides.
    std::mutex lock;
    std::string body;
    TestServer refusing(
        [&](httplib::Server& s)
        {
            s.Post("/v1/download",
                   [&](const httplib::Request& request, httplib::Response& response)
                   {
                       const std::lock_guard<std::mutex> held(lock);
                       body = request.body;
                       // The status is an error, but the answer still carries a message, and that
                       // text has to reach the user unchanged.
                       response.status = 404;
                       response.set_content(R"({"message": "Nova isn't in your library."})",
                                            "application/json");
                   });
        });
    Session other(refusing.baseUrl(), stateFile);

    const auto result = flows::install(other, "nova", nullptr);
    EXPECT_EQ(result.getErrorMessage(), "Nova isn't in your library.");

    const std::lock_guard<std::mutex> held(lock);
    const auto request = juce::JSON::parse(String(body));
    auto* members = request.getDynamicObject();
    // Null when the body isn't a JSON object. Stopping here keeps the next line from dereferencing
    // it.
    ASSERT_NE(members, nullptr) << body;
    const auto& properties = members->getProperties();
    // Exactly three members, then their names by position: an extra member or another order fails
    // the test too.
    ASSERT_EQ(properties.size(), 3);
    EXPECT_EQ(properties.getName(0).toString(), "platform");
    EXPECT_EQ(properties.getName(1).toString(), "arch");
    EXPECT_EQ(properties.getName(2).toString(), "product");
    EXPECT_EQ(request["platform"].toString(), "mac");
    EXPECT_EQ(request["arch"].toString(), "arm64");
    EXPECT_EQ(request["product"].toString(), "nova");
    EXPECT_FALSE(stateFile.exists());
}

TEST_F(InstallFlows, AnswerWithoutAnAddressInstallsNothing)
{
    publishNova();
    // The real release, minus its "url".
    const auto answer = api->post(
        "/v1/download", json::object({{"platform", "mac"}, {"arch", "arm64"}, {"product", "nova"}}));
    ASSERT_EQ(answer.status, 200) << answer.message;
    // Makes sure there was an address to take away. Otherwise the test would pass without having
    // removed anything.
    ASSERT_TRUE(answer.json.getDynamicObject()->hasProperty("url"));
    answer.json.getDynamicObject()->removeProperty("url");
    // Declared before the server, whose handler refers to it, so that it outlives the server.
    const auto withoutUrl = juce::JSON::toString(answer.json, true).toStdString();
    TestServer server(
        [&](httplib::Server& s)
        {
            s.Post("/v1/download", [&](const httplib::Request&, httplib::Response& response)
                   { response.set_content(withoutUrl, "application/json"); });
        });
    Session other(server.baseUrl(), stateFile);

    const auto result = flows::install(other, "nova", nullptr);
    // A missing address ends in the same refusal as an insecure one, not in the message for an
    // unreadable answer.
    EXPECT_EQ(result.getErrorMessage(), "The download address is not secure.");
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(other.store.installed.empty());
    EXPECT_TRUE(noWorkLeft());
}

// A success that isn't a download answer once went on as a release of nothing.
TEST_F(InstallFlows, AnAnswerThatCantBeReadInstallsNothing)
{
    std::string body;
    std::mutex lock;
    TestServer server(
        [&](httplib::Server& s)
        {
            s.Post("/v1/download",
                   [&](const httplib::Request&, httplib::Response& response)
                   {
                       const std::lock_guard<std::mutex> held(lock);
                       response.set_content(body, "application/json");
                   });
        });
    Session other(server.baseUrl(), stateFile);
    // In turn: no JSON at all, a complete object with a stray character after it, a number as the
    // address, a string as the size, and a number as a component's type. The last three are valid
    // JSON, so parsing alone isn't enough to accept an answer.
    for (const auto* answer :
         {"<html>Gateway timeout</html>", R"({"version": "1.0.0", "url": "http://127.0.0.1/x.zip"}x)",
          R"({"version": "1.0.0", "url": 7})", R"({"version": "1.0.0", "size": "12"})",
          R"({"version": "1.0.0", "components": [{"type": 3}]})"})
    {
        {
            // The inner block releases the lock before install runs. Held any longer, it would
            // block the handler while install waits for that handler's answer.
            const std::lock_guard<std::mutex> held(lock);
            body = answer;
        }
        const auto result = flows::install(other, "nova", nullptr);
        EXPECT_EQ(result.getErrorMessage(), "The server's answer couldn't be read. Try again shortly.")
            << answer;
    }
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(other.store.installed.empty());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(InstallFlows, ReinstallReplacesTheReceiptOnlyWhenItSucceeds)
{
    // Lists only the plug-in, while the release has two components, so a receipt replaced too
    // early would show in the paths as well as in the version.
    const Store::Receipt earlier{"0.5.0", {destination("vst3", "Nova.vst3").getFullPathName()}, {}};
    giveReceipt("nova", earlier);
    giveReceipt("other", {"2.0.0", {"/somewhere/Other.vst3"}, {}});

    publishNova("1.0.0");
    // Changes the app after it was signed. Publishing again then offers an archive that arrives
    // whole but holds a bundle whose signature no longer matches.
    writeText(contents.getChildFile("Nova.app/Contents/Resources/README.txt"), "tampered\n");
    publish({component("vst3", "Nova.vst3"), component("app", "Nova.app")}, "nova", "1.0.0");
    const auto refused = flows::install(*session, "nova", nullptr);
    EXPECT_EQ(refused.getErrorMessage(),
              "Nova.app failed its code signature check, so it was not installed.");
    // The plug-in was fine, yet one bad component refuses the whole product and the earlier
    // receipt stays.
    expectReceipt(session->store.installed, "nova", "0.5.0", earlier.paths);
    expectReceipt(saved(), "nova", "0.5.0", earlier.paths);

    // Builds both bundles anew, which also replaces the tampered app.
    publishNova("1.1.0");
    const auto result = flows::install(*session, "nova", nullptr);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    expectReceipt(saved(), "nova", "1.1.0", novaPaths());
    expectReceipt(saved(), "other", "2.0.0", {"/somewhere/Other.vst3"});
}

TEST_F(InstallFlows, ProductInPlaceButNotRecordedSaysSo)
{
    publishNova();
    // The state file's folder is a file: saving can't work.
    writeText(temp / "blocker", "");
    // A path below a plain file can't be created, so the save fails whoever runs the test.
    Session unsaved(server->baseUrl(), (temp / "blocker").getChildFile("state.json"));

    const auto result = flows::install(unsaved, "nova", nullptr);
    EXPECT_EQ(result.getErrorMessage(), "Installed, but couldn't record it on this computer.");
    for (auto& path : novaPaths())
        EXPECT_TRUE(File(path).isDirectory()) << path;
    // The session still knows the product is installed, although the file couldn't be written.
    expectReceipt(unsaved.store.installed, "nova", "1.0.0", novaPaths());
}

TEST_F(InstallFlows, UninstallRemovesWhatTheReceiptListsAndForgetsIt)
{
    publishNova();
    ASSERT_TRUE(flows::install(*session, "nova", nullptr).wasOk());
    giveReceipt("other", {"2.0.0", {"/somewhere/Other.vst3"}, {}});

    const auto result = flows::uninstall(*session, "nova");
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    for (auto& path : novaPaths())
        EXPECT_FALSE(File(path).exists()) << path;
    // Counting doesn't create an entry, as indexing the map would.
    EXPECT_EQ(session->store.installed.count("nova"), 0u);
    const auto receipts = saved();
    EXPECT_EQ(receipts.count("nova"), 0u);
    EXPECT_EQ(receipts.count("other"), 1u);
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(InstallFlows, UninstallAfterTheFilesWereDeletedByHandStillForgetsTheReceipt)
{
    publishNova();
    ASSERT_TRUE(flows::install(*session, "nova", nullptr).wasOk());
    for (auto& path : novaPaths())
        ASSERT_TRUE(File(path).deleteRecursively());

    // Files that are already gone don't count as a failure. Otherwise the receipt could never be
    // cleared.
    EXPECT_TRUE(flows::uninstall(*session, "nova").wasOk());
    EXPECT_EQ(saved().count("nova"), 0u);
}

TEST_F(InstallFlows, UninstallWithoutReceiptChangesNothing)
{
    // Found on disk, but never installed by the manager.
    const auto found = makeBundle(destination("vst3", "Nova.vst3"), {});
    giveReceipt("other", {"2.0.0", {"/somewhere/Other.vst3"}, {}});
    // Taken once the other receipt is saved, so the comparison at the end covers only what
    // uninstall does.
    const auto before = stateFile.loadFileAsString();

    const auto result = flows::uninstall(*session, "nova");
    EXPECT_EQ(result.getErrorMessage(),
              "This product wasn't installed by Lumaret, so it can't be removed here.");
    EXPECT_TRUE(found.isDirectory());
    EXPECT_EQ(stateFile.loadFileAsString(), before);
}

TEST_F(InstallFlows, FailedUninstallKeepsTheReceipt)
{
    // Nothing may be created in /proc, not even by root, so the removal is refused.
    giveReceipt("nova", {"1.0.0", {"/proc/version"}, {}});

    const auto result = flows::uninstall(*session, "nova");
    // The message names the folder that refuses the change, not the file listed in the receipt.
    EXPECT_EQ(result.getErrorMessage(), "Lumaret can't write to /proc.");
    // The file is still in place, so the receipt has to survive in memory and on disk for another
    // attempt.
    expectReceipt(session->store.installed, "nova", "1.0.0", {"/proc/version"});
    expectReceipt(saved(), "nova", "1.0.0", {"/proc/version"});
}
} // namespace
} // namespace lumaret::test
