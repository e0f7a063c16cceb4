/*
 * Runs flows::refresh against a local HTTP server whose reply each test chooses, and checks the
 * Snapshot that comes back along with the files kept beside the state file. A test sets the reply
 * with answer(), may put bundles at component destinations and fill receipts, then calls
 * refresh(), which opens a new Session on the same state file. The library remembered in
 * library.json is therefore what one refresh passes on to the next, and the offline tests need a
 * successful refresh first to have one. The handler and the test run on different threads and
 * share the reply and the last request under one mutex. The last two tests need no server reply
 * and call Installer::installedVersion and json::object directly.
 */
#include "flows/Flows.h"

#include "core/Json.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "installer/Installer.h"

#include "support/Bundles.h"
#include "support/Messages.h"
#include "support/TestServer.h"

namespace lumaret::test
{
namespace
{
// A library endpoint whose answer each test sets, and a session on it.
class RefreshTest : public Sandbox
{
protected:
    RefreshTest()
        : server(
              [this](httplib::Server& s)
              {
                  s.Post("/v1/library",
                         [this](const httplib::Request& req, httplib::Response& res)
                         {
                             // httplib calls the handler on a thread of its own, while the test
                             // thread sets the reply and reads the request.
                             std::lock_guard<std::mutex> held(lock);
                             requestBody = req.body;
                             res.status = status;
                             // With an empty body the reply is a bare status without a content
                             // type, which gives both the 503 without a sentence and the empty
                             // success.
                             if (!body.empty())
                                 res.set_content(body, "application/json");
                         });
              })
    {
    }

    // Holds for every later request until the next call. Status and body change under one lock, so
    // a request can't pair the new status with the old body.
    void answer(int newStatus, const std::string& newBody)
    {
        std::lock_guard<std::mutex> held(lock);
        status = newStatus;
        body = newBody;
    }

    // Each call makes its own Session, so nothing held in memory reaches the next refresh; what
    // carries over comes from the files beside stateFile. An empty address means the test server.
    Snapshot refresh(const String& address = {})
    {
        Session session(address.isEmpty() ? server.baseUrl() : address, stateFile);
        for (const auto& [id, receipt] : receipts)
            session.store.installed[id] = receipt;
        const auto snapshot = flows::refresh(session);
        // Compares counts only, and so needs a state file that holds no receipts beyond those in
        // `receipts`. A test that saves its own state file builds its Session itself instead of
        // calling this.
        EXPECT_EQ(session.store.installed.size(), receipts.size()) << "a refresh never changes the store";
        return snapshot;
    }

    // The path comes from platform::destinationFor, so the tests don't spell out any plug-in or
    // application folder.
    File destination(const String& type, const String& source)
    {
        Component component;
        component.type = type;
        component.source = source;
        return platform::destinationFor(component);
    }

    // A bundle at a component's destination, with a readable version or (empty) none.
    File installed(const String& type, const String& source, const String& version)
    {
        const auto bundle = destination(type, source);
        if (version.isNotEmpty())
        {
            BundleSpec shape;
            shape.version = version;
            makeBundle(bundle, shape);
        }
        else
        {
            // A bare folder is present on disk but has nothing to read a version from.
            bundle.createDirectory();
        }
        return bundle;
    }

    // One entry of the "products" list. The order of its components matters to the tests: paths
    // found on disk are expected in that order, vst3 before app before clap.
    static std::string auroraEntry(const String& version)
    {
        return (R"({"product": {"id": "aurora", "name": "Aurora"}, "latest": {"version": ")" + version +
                R"(", "sha256": "ab12", "size": 1234, "components": [
                   {"type": "vst3", "source": "Aurora.vst3"}, {"type": "app", "source": "Aurora.app"},
                   {"type": "clap", "source": "Aurora.clap"}]}})")
            .toStdString();
    }

    // Guards status, body and requestBody.
    std::mutex lock;
    int status = 200;
    std::string body;
    std::string requestBody;
    // Has to stay below the members its handler uses: members are built in this order and
    // destroyed in reverse, so the lock and the reply exist before the server and outlive it.
    TestServer server;
    File stateFile = dataDir.getChildFile("state.json");
    // By product id. refresh() copies them into the session's store in memory; a test that builds
    // its own Session doesn't get them.
    std::map<String, Store::Receipt> receipts;
};

TEST_F(RefreshTest, ListsTheLibraryInTheServersOrderAndSaysWhichComputerAsks)
{
    // zeta before alpha shows that the list isn't sorted, and the last entry, with neither name
    // nor release, that an id alone is enough for a row.
    answer(200, R"({"products": [
        {"product": {"id": "zeta", "name": "Zeta"}, "latest": {"version": "2.0.0", "notes": "New."}},
        {"product": {"id": "alpha", "name": "Alpha"}, "latest": {}},
        {"product": {"id": "mid"}}]})");

    const auto snapshot = refresh();

    EXPECT_TRUE(snapshot.online);
    EXPECT_TRUE(snapshot.error.isEmpty());
    ASSERT_EQ(snapshot.products.size(), 3u);
    EXPECT_EQ(snapshot.products[0].id, "zeta");
    EXPECT_EQ(snapshot.products[0].name, "Zeta");
    EXPECT_EQ(snapshot.products[0].latest.version, "2.0.0");
    EXPECT_EQ(snapshot.products[0].latest.notes, "New.");
    EXPECT_EQ(snapshot.products[1].id, "alpha");
    EXPECT_TRUE(snapshot.products[1].latest.version.isEmpty());
    EXPECT_EQ(snapshot.products[2].id, "mid");
    EXPECT_TRUE(snapshot.products[2].name.isEmpty());
    for (const auto& product : snapshot.products)
        EXPECT_TRUE(product.installedVersion.isEmpty());

    std::lock_guard<std::mutex> held(lock);
    // Compared as text, so the order of the keys and the spacing count too.
    EXPECT_EQ(requestBody, R"({"platform": "mac", "arch": "arm64"})");
}

// A body sent with status 200 that must not be taken for a library.
struct UnreadableCase
{
    // Also becomes the test's name, so it must stay unique once spaces and apostrophes are
    // replaced.
    const char* what;
    std::string body;
};

class RefreshUnreadableTest : public RefreshTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

// A success whose body isn't a library once read as an empty one: online with no products, the
// remembered library emptied and every kept download deleted.
TEST_P(RefreshUnreadableTest, IsAFailedRefreshThatChangesNothingKept)
{
    // A good answer comes first so that there is a remembered library to lose. The download files
    // are written after it, so only the second refresh can touch them.
    answer(200, R"({"products": [)" + auroraEntry("1.3.0") + "]}");
    ASSERT_TRUE(refresh().online);
    const auto copy = stateFile.getSiblingFile("library.json");
    const auto remembered = readText(copy);
    const auto partial = dataDir.getChildFile("partial");
    writeText(partial.getChildFile("aurora.part"), "resumable bytes");
    writeText(partial.getChildFile("aurora.json"), R"({"product": "aurora"})");

    answer(200, GetParam().body);
    const auto snapshot = refresh();

    EXPECT_FALSE(snapshot.online);
    // Tells an answer that came but made no sense from a server that couldn't be reached; online
    // is false either way.
    EXPECT_TRUE(snapshot.unreadable);
    EXPECT_EQ(snapshot.error, "The server's answer couldn't be read. Try again shortly.");
    // No receipt and nothing on disk names aurora, so this row can only come from the remembered
    // library.
    ASSERT_EQ(snapshot.products.size(), 1u);
    EXPECT_EQ(snapshot.products[0].name, "Aurora");
    EXPECT_EQ(snapshot.products[0].latest.version, "1.3.0");
    EXPECT_EQ(readText(copy), remembered);
    EXPECT_TRUE(partial.getChildFile("aurora.part").existsAsFile());
    EXPECT_TRUE(partial.getChildFile("aurora.json").existsAsFile());

    // The log gives the status and the size of the answer, enough to tell an empty body from a
    // proxy page without copying the text.
    const auto logged = readText(log::currentFile());
    EXPECT_TRUE(
        logged.contains("answer couldn't be read (status 200, " + log::bytes((int64)GetParam().body.size())))
        << logged;
    // Every string contains the empty one, so the check below would fail for the "empty" case.
    if (GetParam().body.size() > 4)
    {
        EXPECT_FALSE(logged.contains(String::fromUTF8(GetParam().body.data(), (int)GetParam().body.size())));
    }
}

// googletest allows only letters, digits and underscores in these names, so "the manager's release
// not an object" becomes "the_manager_s_release_not_an_object".
INSTANTIATE_TEST_SUITE_P(
    Table, RefreshUnreadableTest,
    ::testing::Values(
        UnreadableCase{"empty", ""},
        UnreadableCase{"proxy page", "<html><body>Proxy error: upstream timed out</body></html>"},
        UnreadableCase{"cut short", R"({"products": [{"product": {"id": "aurora", "name": "Au)"},
        UnreadableCase{"garbage after", R"({"products": []}garbage)"},
        UnreadableCase{"not an object", R"([{"product": {"id": "aurora"}}])"},
        UnreadableCase{"no products", R"({"items": []})"},
        UnreadableCase{"products not a list", R"({"products": {"aurora": {}}})"},
        UnreadableCase{"an entry without id", R"({"products": [{"product": {"name": "X"}}]})"},
        UnreadableCase{"an id of the wrong type", R"({"products": [{"product": {"id": 7}}]})"},
        UnreadableCase{"a size that is text",
                       R"({"products": [{"product": {"id": "a"}, "latest": {"size": "12"}}]})"},
        UnreadableCase{"components not a list",
                       R"({"products": [{"product": {"id": "a"}, "latest": {"components": "vst3"}}]})"},
        UnreadableCase{"the manager's release not an object", R"({"products": [], "app": "1.0.3"})"}),
    [](const auto& info) { return String(info.param.what).replaceCharacters(" '", "__").toStdString(); });

// The remembered library is written only when the server's library changed.
TEST_F(RefreshTest, AnUnchangedLibraryIsNotWrittenAgain)
{
    answer(200, R"({"products": [)" + auroraEntry("1.3.0") + "]}");
    Session session(server.baseUrl(), stateFile);
    ASSERT_TRUE(flows::refresh(session).online);
    const auto copy = stateFile.getSiblingFile("library.json");
    // Dated far back (month 0 is January), any rewrite shows in the file's time. Two writes within
    // the same moment could otherwise carry equal times and go unnoticed.
    ASSERT_TRUE(copy.setLastModificationTime(juce::Time(2001, 0, 1, 0, 0)));

    ASSERT_TRUE(flows::refresh(session).online);
    // A new session knows nothing of the earlier refreshes, so leaving the file alone can't depend
    // on what one session remembers.
    Session another(server.baseUrl(), stateFile);
    ASSERT_TRUE(flows::refresh(another).online);
    EXPECT_EQ(copy.getLastModificationTime(), juce::Time(2001, 0, 1, 0, 0));

    answer(200, R"({"products": [)" + auroraEntry("1.4.0") + "]}");
    ASSERT_TRUE(flows::refresh(session).online);
    EXPECT_NE(copy.getLastModificationTime(), juce::Time(2001, 0, 1, 0, 0));
    EXPECT_TRUE(readText(copy).contains("1.4.0"));
}

// A damaged copy is kept before the next library replaces it, and told once.
TEST_F(RefreshTest, ADamagedCopyIsKeptBeforeItIsReplaced)
{
    const auto copy = stateFile.getSiblingFile("library.json");
    // Cut off in the middle of a name, as a half-written file would be.
    const String damaged = R"({"version": 1, "products": [{"product": {"id": "aurora", "na)";
    writeText(copy, damaged);
    answer(200, R"({"products": [)" + auroraEntry("1.3.0") + "]}");
    Session session(server.baseUrl(), stateFile);
    ASSERT_TRUE(flows::refresh(session).online);

    EXPECT_EQ(readText(stateFile.getSiblingFile("library.json.damaged")), damaged);
    EXPECT_TRUE(readText(copy).contains("1.3.0"));
    const auto told = session.takeDamaged();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Session::DamagedFile::Kind::library);
    EXPECT_EQ(told[0].copy, stateFile.getSiblingFile("library.json.damaged"));
    // By now the copy is the readable one written above, so a second refresh has nothing to set
    // aside and nothing to tell.
    flows::refresh(session);
    EXPECT_TRUE(session.takeDamaged().empty());
}

// A manager version the server announces, and whether the refresh should offer it.
struct UpdateCase
{
    const char* announced;
    bool offered;
};

// googletest finds this by its name and argument type; without it a failing case would be shown as
// raw bytes. {"1.0.10", true} prints as "offered 1.0.10", and an empty version as the word "empty"
// so that it can be seen.
void PrintTo(const UpdateCase& c, std::ostream* os)
{
    *os << (c.offered ? "offered " : "none ") << (*c.announced ? c.announced : "empty");
}

class RefreshUpdateTest : public RefreshTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P(RefreshUpdateTest, OffersOnlyANewerManager)
{
    // The size is beyond what 32 bits hold, so one cut down on its way to updateSize would show.
    answer(200, (R"({"products": [], "app": {"version": ")" + String(GetParam().announced) +
                 R"(", "sha256": "c0ffee", "size": 5000000000}})")
                    .toStdString());
    const auto snapshot = refresh();
    ASSERT_TRUE(snapshot.online);
    if (GetParam().offered)
    {
        EXPECT_EQ(snapshot.updateVersion, GetParam().announced);
        EXPECT_EQ(snapshot.updateSha256, "c0ffee");
        EXPECT_EQ(snapshot.updateSize, (int64)5000000000);
    }
    else
    {
        // An update that isn't offered leaves no hash or size behind either, so the three fields
        // are filled together or not at all.
        EXPECT_TRUE(snapshot.updateVersion.isEmpty());
        EXPECT_TRUE(snapshot.updateSha256.isEmpty());
        EXPECT_EQ(snapshot.updateSize, 0);
    }
}

// 1.0.10 is offered and 1.0.2 is not, so the parts are compared as numbers: as text, 1.0.10 would
// come before 1.0.2. 2.0 shows that a version of two parts is compared as well.
INSTANTIATE_TEST_SUITE_P(Table, RefreshUpdateTest,
                         ::testing::Values(UpdateCase{"1.0.2", false}, UpdateCase{"1.0.1", false},
                                           UpdateCase{"1.0.10", true}, UpdateCase{"1.0.2.1", false},
                                           UpdateCase{"", false}, UpdateCase{"2.0", true}));

// Both paths in the receipt exist, so it decides version, paths and their order. The release's
// clap component is on neither the receipt nor the disk and changes nothing.
TEST_F(RefreshTest, AnIntactReceiptGivesItsVersionAndPaths)
{
    const auto vst3 = installed("vst3", "Aurora.vst3", "1.2.0");
    const auto app = installed("app", "Aurora.app", "1.2.0");
    receipts["aurora"] = {"1.2.0", {vst3.getFullPathName(), app.getFullPathName()}, {}};
    answer(200, R"({"products": [)" + auroraEntry("1.3.0") + "]}");

    const auto snapshot = refresh();

    ASSERT_EQ(snapshot.products.size(), 1u);
    const auto& aurora = snapshot.products[0];
    EXPECT_EQ(aurora.latest.version, "1.3.0");
    EXPECT_EQ(aurora.installedVersion, "1.2.0");
    EXPECT_TRUE(aurora.managed);
    EXPECT_EQ(aurora.paths, StringArray(vst3.getFullPathName(), app.getFullPathName()));
}

TEST_F(RefreshTest, WithoutReceiptTheDiskTellsAndEveryFoundDestinationIsListed)
{
    const auto vst3 = installed("vst3", "Aurora.vst3", {}); // no readable version
    const auto clap = installed("clap", "Aurora.clap", "1.3.0");
    answer(200, R"({"products": [)" + auroraEntry("1.3.0") + "]}");

    const auto snapshot = refresh();

    ASSERT_EQ(snapshot.products.size(), 1u);
    const auto& aurora = snapshot.products[0];
    // The vst3 without a readable version makes the whole product 0.0.0, although the clap beside
    // it says 1.3.0. The app isn't on disk and so isn't among the paths.
    EXPECT_EQ(aurora.installedVersion, "0.0.0");
    EXPECT_FALSE(aurora.managed);
    EXPECT_EQ(aurora.paths, StringArray(vst3.getFullPathName(), clap.getFullPathName()));
}

TEST_F(RefreshTest, AReceiptWithAPathDeletedByHandNoLongerCounts)
{
    const auto vst3 = installed("vst3", "Aurora.vst3", "1.1.5");
    // The receipt says 1.1.0 and the bundle 1.1.5, so the version reported tells which of the two
    // was used. The app is named here but never created, and one lost path is enough to set the
    // whole receipt aside.
    receipts["aurora"] = {
        "1.1.0", {vst3.getFullPathName(), destination("app", "Aurora.app").getFullPathName()}, {}};
    answer(200, R"({"products": [)" + auroraEntry("1.3.0") + "]}");

    const auto online = refresh();
    ASSERT_EQ(online.products.size(), 1u);
    EXPECT_EQ(online.products[0].installedVersion, "1.1.5");
    EXPECT_FALSE(online.products[0].managed);
    EXPECT_EQ(online.products[0].paths, StringArray(vst3.getFullPathName()));

    // Offline the remembered release still says where to look on disk, and the disk tells.
    answer(503, "");
    const auto remembered = refresh();
    ASSERT_EQ(remembered.products.size(), 1u);
    EXPECT_EQ(remembered.products[0].installedVersion, "1.1.5");
    EXPECT_FALSE(remembered.products[0].managed);
    EXPECT_EQ(remembered.products[0].paths, StringArray(vst3.getFullPathName()));

    // Without a remembered library there is no release to look for on disk: not installed.
    ASSERT_TRUE(stateFile.getSiblingFile("library.json").deleteFile());
    const auto offline = refresh();
    // The receipt still gives the product its row, even though it no longer counts as proof of an
    // install.
    ASSERT_EQ(offline.products.size(), 1u);
    EXPECT_TRUE(offline.products[0].installedVersion.isEmpty());
    EXPECT_TRUE(offline.products[0].paths.isEmpty());
    EXPECT_FALSE(offline.products[0].managed);
}

TEST_F(RefreshTest, OfflineTheReceiptsAreListedByIdWithTheServersSentence)
{
    const auto vst3 = installed("vst3", "Beta.vst3", "3.0.0");
    // Of the four receipts only beta's names a path that exists; zeta's and the last one's name
    // none, and Alpha's points at nothing.
    receipts["zeta"] = {"1.0.0", {}, {}};
    receipts["beta"] = {"3.0.0", {vst3.getFullPathName()}, {}};
    receipts["Alpha"] = {"1.0.0", {(temp / "gone").getFullPathName()}, {}};
    receipts[String::fromUTF8("\xc3\xa9mile")] = {"1.0.0", {}, {}};
    answer(503, R"({"message": "Down for maintenance until 14:00."})");

    const auto snapshot = refresh();

    EXPECT_FALSE(snapshot.online);
    EXPECT_EQ(snapshot.error, "Down for maintenance until 14:00.");
    EXPECT_TRUE(snapshot.updateVersion.isEmpty());
    ASSERT_EQ(snapshot.products.size(), 4u);
    const char* expected[] = {"Alpha", "beta", "zeta", "\xc3\xa9mile"}; // code-point order
    // The capital A comes before the small letters, and é (U+00E9) after z (U+007A), so an order
    // that ignored case or followed a language would fail here. With no library remembered, the id
    // also serves as the name.
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(snapshot.products[i].id, String::fromUTF8(expected[i]));
        EXPECT_EQ(snapshot.products[i].name, snapshot.products[i].id);
        EXPECT_TRUE(snapshot.products[i].latest.version.isEmpty());
    }
    EXPECT_EQ(snapshot.products[1].installedVersion, "3.0.0");
    EXPECT_TRUE(snapshot.products[1].managed);
    EXPECT_EQ(snapshot.products[1].paths, StringArray(vst3.getFullPathName()));
    // Listed, but not installed: the only path in its receipt is missing.
    EXPECT_TRUE(snapshot.products[0].installedVersion.isEmpty());
}

TEST_F(RefreshTest, OfflineWithoutReceiptsTheListIsEmpty)
{
    const auto noServer = refresh("http://127.0.0.1:" + String(closedPort()));
    EXPECT_FALSE(noServer.online);
    EXPECT_EQ(noServer.error, unreachable);
    EXPECT_TRUE(noServer.products.empty());

    const auto insecure = refresh("http://lumaret.example.com");
    EXPECT_FALSE(insecure.online);
    EXPECT_EQ(insecure.error, "The server's address is not secure.");
}

// Offline the list is the library the server last gave, with what is on disk: a product installed
// before the manager keeps its name and row, and nothing but receipts claims it is managed.
TEST_F(RefreshTest, OfflineTheRememberedLibraryKeepsNamesOrderAndReleases)
{
    // This library is replaced by the next answer, so "gone" must not turn up in the offline list.
    answer(200, R"({"products": [{"product": {"id": "gone", "name": "Gone"}, "latest": {}}]})");
    refresh();
    answer(200, R"({"products": [)" + auroraEntry("1.3.0") + R"(,
        {"product": {"id": "halo-verb", "name": "Halo Verb"}, "latest": {"version": "2.0.0"}}],
        "app": {"version": "9.0.0", "sha256": "ab", "size": 1}})");
    const auto online = refresh();
    ASSERT_EQ(online.products.size(), 2u);

    // Put on disk only after the last online refresh, so the offline one has to look at the disk
    // again rather than repeat what was found before.
    const auto vst3 = installed("vst3", "Aurora.vst3", "1.1.5");
    const auto beta = installed("vst3", "Beta.vst3", "3.0.0");
    receipts["beta"] = {"3.0.0", {beta.getFullPathName()}, {}};
    answer(503, R"({"message": "Down for maintenance."})");
    const auto offline = refresh();

    EXPECT_FALSE(offline.online);
    EXPECT_EQ(offline.error, "Down for maintenance.");
    // The answer before this one announced manager 9.0.0, but an update is not offered from
    // memory.
    EXPECT_TRUE(offline.updateVersion.isEmpty());
    ASSERT_EQ(offline.products.size(), 3u);
    EXPECT_EQ(offline.products[0].id, "aurora");
    EXPECT_EQ(offline.products[0].name, "Aurora");
    EXPECT_EQ(offline.products[0].latest.version, "1.3.0");
    // The components are remembered with the release; without them there would be no destinations
    // to look at, and the bundle on disk would go unnoticed.
    EXPECT_EQ(offline.products[0].latest.components.size(), 3);
    EXPECT_EQ(offline.products[0].installedVersion, "1.1.5");
    EXPECT_FALSE(offline.products[0].managed);
    EXPECT_EQ(offline.products[0].paths, StringArray(vst3.getFullPathName()));
    EXPECT_EQ(offline.products[1].id, "halo-verb");
    EXPECT_EQ(offline.products[1].name, "Halo Verb");
    EXPECT_TRUE(offline.products[1].installedVersion.isEmpty());
    // Known only by its receipt: after the library, by id.
    EXPECT_EQ(offline.products[2].id, "beta");
    EXPECT_EQ(offline.products[2].name, "beta");
    EXPECT_EQ(offline.products[2].installedVersion, "3.0.0");
    EXPECT_TRUE(offline.products[2].managed);
}

// A copy that can't be trusted is as good as none: the receipts alone, never a failure.
TEST_F(RefreshTest, OfflineADamagedOrMissingCopyGivesTheReceipts)
{
    const auto copy = stateFile.getSiblingFile("library.json");
    const std::pair<const char*, const char*> cases[] = {
        {"missing", nullptr},
        {"not JSON", "{\"version\": 1, \"products\": [{\"product\": {\"id\": \"aurora\""},
        {"empty", ""},
        {"another format", R"({"version": 2, "products": [{"product": {"id": "aurora"}}]})"},
        {"products not a list", R"({"version": 1, "products": {"aurora": {}}})"},
        {"entries without id", R"({"version": 1, "products": [1, "x", {"product": {"name": "X"}}]})"},
    };
    receipts["beta"] = {"3.0.0", {}, {}};
    answer(503, "");
    for (const auto& [name, text] : cases)
    {
        // Each case starts without a copy, and "missing" stays that way because its text is null.
        copy.deleteFile();
        if (text != nullptr)
            writeText(copy, text);
        const auto offline = refresh();
        EXPECT_FALSE(offline.online) << name;
        // Several of the copies name aurora, so a single row, beta's, shows that nothing was taken
        // from them.
        ASSERT_EQ(offline.products.size(), 1u) << name;
        EXPECT_EQ(offline.products[0].id, "beta") << name;
    }
}

// Builds its Session directly, because refresh() would count the saved receipt as a change to the
// store.
TEST_F(RefreshTest, ReadsReceiptsFromTheStateFileTheSessionLoaded)
{
    const auto vst3 = installed("vst3", "Aurora.vst3", "1.2.0");
    {
        // Saved and closed before the session below opens the same file; the receipt can reach the
        // refresh only through it.
        Store store(stateFile);
        store.installed["aurora"] = {"1.2.0", {vst3.getFullPathName()}, {}};
        ASSERT_TRUE(store.save());
    }
    answer(200, R"({"products": [)" + auroraEntry("1.2.0") + "]}");

    Session session(server.baseUrl(), stateFile);
    const auto snapshot = flows::refresh(session);

    ASSERT_EQ(snapshot.products.size(), 1u);
    EXPECT_EQ(snapshot.products[0].installedVersion, "1.2.0");
    EXPECT_TRUE(snapshot.products[0].managed);
}

TEST_F(RefreshTest, InstalledVersionWithoutReceiptOrRelease)
{
    EXPECT_TRUE(Installer::installedVersion(nullptr, nullptr).isEmpty());

    // A receipt that lists no paths is ignored; the release's destinations decide.
    const Store::Receipt empty{"9.9.9", {}, {}};
    // The component of type "unknown" must not keep the vst3 beside it from being found.
    Release release = Release::fromVar(juce::JSON::parse(R"({"version": "1.3.0", "components": [
        {"type": "vst3", "source": "Aurora.vst3"}, {"type": "unknown", "source": "x"}]})"));
    EXPECT_TRUE(Installer::installedVersion(&empty, nullptr).isEmpty());
    // Nothing is at the destinations yet. The same call after the bundle is made gives 1.2.5, the
    // bundle's version, not the receipt's 9.9.9 or the release's 1.3.0.
    EXPECT_TRUE(Installer::installedVersion(&empty, &release).isEmpty());
    installed("vst3", "Aurora.vst3", "1.2.5");
    EXPECT_EQ(Installer::installedVersion(&empty, &release), "1.2.5");
}

// The library request above is compared as text, which works only if members are written in the
// order given. These names are not in alphabetical order, so sorting them would show, and the
// number must come out without quotes.
TEST(FlowsObject, KeepsTheMembersInTheGivenOrder)
{
    const auto object =
        json::object({{"platform", "mac"}, {"arch", "arm64"}, {"product", "aurora"}, {"n", 3}});
    EXPECT_EQ(juce::JSON::toString(object, true),
              R"({"platform": "mac", "arch": "arm64", "product": "aurora", "n": 3})");
}
} // namespace
} // namespace lumaret::test
