/*
 * Runs a catalogue server over a temporary folder and checks its answers through the Api client
 * or, for malformed requests, a plain HTTP client. Several tests rewrite packages, links or the
 * catalogue while the server is running and then ask again, so an answer remembered from an
 * earlier state of the disk fails them. Listings are compared with digests and sizes taken from
 * the files themselves. The table near the end pins the status of each refused request and
 * requires a JSON message that ends in a full stop.
 */
#include "ServerFixture.h"

#include "core/Catalogue.h"

#include <thread>
#include <unistd.h>

namespace lumaret::test
{
namespace
{
// The base class has written the catalogue by the time this constructor starts the server, so
// whatever a test changes on disk changes under a running server.
class CatalogueServerTest : public CatalogueFixture
{
protected:
    CatalogueServerTest() { startServer(); }

    // This holds a path, not contents: after a rewrite, aurora.getSize() and sha256Of(aurora)
    // describe the new bytes.
    File aurora = catalogue.getChildFile("packages/aurora-1.2.0.zip");
};

TEST_F(CatalogueServerTest, LibraryListsTheReleasesForTheAskingComputer)
{
    const auto response = api->post("/v1/library", request("mac", "arm64"));
    ASSERT_EQ(response.status, 200) << response.message;

    const auto* products = response.json["products"].getArray();
    // The null and size checks are fatal because the lines below dereference the array and index
    // into it.
    ASSERT_NE(products, nullptr);
    ASSERT_EQ(products->size(), 2);
    const auto& first = (*products)[0];
    EXPECT_EQ(first["product"]["id"].toString(), "aurora");
    EXPECT_EQ(first["product"]["name"].toString(), "Aurora");
    // The answer is read back with Release::fromVar, so the field names the server writes and
    // those this parser expects are checked together.
    const auto latest = Release::fromVar(first["latest"]);
    EXPECT_EQ(latest.version, "1.2.0");
    EXPECT_EQ(latest.notes, "First release.");
    EXPECT_EQ(latest.size, aurora.getSize());
    EXPECT_EQ(latest.sha256, sha256Of(aurora));
    ASSERT_EQ(latest.components.size(), 2);
    EXPECT_EQ(latest.components[1].type, "app");
    EXPECT_EQ(latest.components[1].replaces, StringArray("Aurora Old.app"));
    // The catalogue's "package" entry is a path inside the server's folder and is left out of the
    // listing; a client gets an address from /v1/download instead.
    EXPECT_FALSE(first["latest"].hasProperty("package"));

    // No release for this computer: an empty release object.
    const auto& second = (*products)[1];
    EXPECT_EQ(second["product"]["id"].toString(), "boreal");
    // This has to be an object before the next line dereferences getDynamicObject(), which gives
    // null for other values.
    ASSERT_TRUE(second["latest"].isObject());
    EXPECT_EQ(second["latest"].getDynamicObject()->getProperties().size(), 0);

    const auto app = catalogue.getChildFile("app/Lumaret-1.0.3.zip");
    EXPECT_EQ(response.json["app"]["version"].toString(), "1.0.3");
    EXPECT_EQ(response.json["app"]["sha256"].toString(), sha256Of(app));
    EXPECT_EQ((int64)response.json["app"]["size"], app.getSize());

    // The catalogue has entries for mac/arm64, mac/x64 and windows/x64 but none for windows/arm64.
    // That is still a 200, with an empty object in place of the manager release.
    const auto elsewhere = api->post("/v1/library", request("windows", "arm64"));
    ASSERT_EQ(elsewhere.status, 200);
    EXPECT_EQ(elsewhere.json["app"].getDynamicObject()->getProperties().size(), 0);
}

TEST_F(CatalogueServerTest, DownloadAnswersTheReleaseAndAnAddressThatServesThePackage)
{
    // Asked by name, the address names the server the same way.
    const Api byName("http://localhost:" + String(server->port()));
    const auto response = byName.post("/v1/download", request("mac", "arm64", "aurora"));
    ASSERT_EQ(response.status, 200) << response.message;
    EXPECT_EQ(response.json["version"].toString(), "1.2.0");
    EXPECT_EQ(response.json["sha256"].toString(), sha256Of(aurora));
    const auto url = response.json["url"].toString();
    // The host comes from the request: a client that asked for localhost must not be sent to
    // 127.0.0.1.
    EXPECT_EQ(url, "http://localhost:" + String(server->port()) + "/files/packages/aurora-1.2.0.zip");

    const auto target = temp / "aurora.zip";
    ASSERT_TRUE(byName.download(url, target, {}).wasOk());
    EXPECT_TRUE(target.hasIdenticalContentTo(aurora));
}

TEST_F(CatalogueServerTest, ServesTheManagerPackage)
{
    const auto target = temp / "manager.zip";
    ASSERT_TRUE(api->download(server->baseUrl() + "/v1/app/mac?arch=arm64", target, {}).wasOk());
    EXPECT_TRUE(target.hasIdenticalContentTo(catalogue.getChildFile("app/Lumaret-1.0.3.zip")));

    // Without an architecture: the first one listed for the platform.
    ASSERT_TRUE(api->download(server->baseUrl() + "/v1/app/mac", target, {}).wasOk());
    EXPECT_TRUE(target.hasIdenticalContentTo(catalogue.getChildFile("app/Lumaret-1.0.3.zip")));

    // The fixture points mac/x64 at the aurora package, so the bytes received show which entry was
    // chosen. With the same file for both architectures a wrong choice would pass unnoticed.
    ASSERT_TRUE(api->download(server->baseUrl() + "/v1/app/mac?arch=x64", target, {}).wasOk());
    EXPECT_TRUE(target.hasIdenticalContentTo(aurora));

    EXPECT_EQ(api->download(server->baseUrl() + "/v1/app/windows", target, {}).getErrorMessage(),
              "There is no manager download for this computer.");
}

TEST_F(CatalogueServerTest, DigestsFollowChangesToThePackagesAndTheCatalogue)
{
    const auto before = api->post("/v1/library", request("mac", "arm64"));
    // Seed 2 gives other bytes than the fixture's seed 1 at the same 307217 bytes, so a digest
    // remembered by path and size alone would be stale here.
    writePackage("packages/aurora-1.2.0.zip", 300 * 1024 + 17, 2); // same size, new bytes
    // The time is moved five seconds ahead because two writes in quick succession can get the same
    // stamp on a file system with coarse times.
    ASSERT_TRUE(
        aurora.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(5)));
    const auto after = api->post("/v1/library", request("mac", "arm64"));
    EXPECT_NE(after.json["products"][0]["latest"]["sha256"], before.json["products"][0]["latest"]["sha256"]);
    EXPECT_EQ(after.json["products"][0]["latest"]["sha256"].toString(), sha256Of(aurora));

    writePackage("packages/aurora-1.3.0.zip", 1000);
    // Now the catalogue changes as well: it names the new 1000-byte file, and the listing has to
    // follow without a restart.
    writeCatalogue("packages/aurora-1.3.0.zip");
    const auto edited = api->post("/v1/library", request("mac", "arm64"));
    EXPECT_EQ((int)edited.json["products"][0]["latest"]["size"], 1000);
}

TEST_F(CatalogueServerTest, APackageThatGoesAndComesBackIsListedAsItIsNow)
{
    // The catalogue itself stays unchanged throughout: only the package file moves.
    const auto moved = temp / "aside.zip";
    ASSERT_TRUE(aurora.moveFileTo(moved));
    const auto gone = api->post("/v1/library", request("mac", "arm64"));
    // The product stays in the list; its release becomes an object without a version while the
    // file is away.
    EXPECT_FALSE(gone.json["products"][0]["latest"].hasProperty("version"));

    // The file returns under its old name with 4321 bytes instead of 307217, so neither the
    // missing state nor the first digest may be reused.
    writePackage("packages/aurora-1.2.0.zip", 4321, 5);
    const auto back = api->post("/v1/library", request("mac", "arm64"));
    EXPECT_EQ((int)back.json["products"][0]["latest"]["size"], 4321);
    EXPECT_EQ(back.json["products"][0]["latest"]["sha256"].toString(), sha256Of(aurora));
}

TEST_F(CatalogueServerTest, ARePointedPackageFolderIsListedAsTheFileItServes)
{
    // "packages" is a link to one of two folders that hold a package of the same name; it is
    // pointed at the other while the catalogue itself stays unchanged.
    const auto first = catalogue.getChildFile("first"), second = catalogue.getChildFile("second");
    ASSERT_TRUE(catalogue.getChildFile("packages").moveFileTo(first));
    writePackage("second/aurora-1.2.0.zip", 4321, 5);
    const auto link = catalogue.getChildFile("packages");
    // The link's text is relative, so it resolves from the catalogue folder that holds the link.
    ASSERT_EQ(::symlink("first", link.getFullPathName().toRawUTF8()), 0);
    const auto before = api->post("/v1/library", request("mac", "arm64"));
    EXPECT_EQ(before.json["products"][0]["latest"]["sha256"].toString(),
              sha256Of(first.getChildFile("aurora-1.2.0.zip")));

    // Deleting removes the link and not the folder it points to. It has to go first, since
    // symlink() fails when the name already exists.
    ASSERT_TRUE(link.deleteFile());
    ASSERT_EQ(::symlink("second", link.getFullPathName().toRawUTF8()), 0);
    const auto after = api->post("/v1/library", request("mac", "arm64"));
    // The listing is compared with the bytes really fetched, because a client checks its download
    // against the listed digest.
    const auto served = temp / "served.zip";
    ASSERT_TRUE(api->download(server->baseUrl() + "/files/packages/aurora-1.2.0.zip", served, {}).wasOk());
    EXPECT_TRUE(served.hasIdenticalContentTo(second.getChildFile("aurora-1.2.0.zip")));
    EXPECT_EQ((int)after.json["products"][0]["latest"]["size"], 4321);
    EXPECT_EQ(after.json["products"][0]["latest"]["sha256"].toString(), sha256Of(served));
}

TEST_F(CatalogueServerTest, NeverServesAFileOutsideTheCatalogue)
{
    writeText(temp / "secret.zip", "secret");
    // The link lies inside the packages folder but leads to a file outside the catalogue, so
    // checking the text of the path is not enough to refuse it.
    ASSERT_TRUE((temp / "secret.zip").createSymbolicLink(catalogue.getChildFile("packages/link.zip"), true));

    // Three ways out of the folder: a parent step, a link and an absolute path. Each is written
    // into the catalogue itself, so being named there does not make a file available.
    for (const auto* package : {"../secret.zip", "packages/link.zip", "/etc/hostname"})
    {
        writeCatalogue(package);
        const auto library = api->post("/v1/library", request("mac", "arm64"));
        EXPECT_FALSE(library.json["products"][0]["latest"].hasProperty("version")) << package;
        const auto download = api->post("/v1/download", request("mac", "arm64", "aurora"));
        EXPECT_EQ(download.status, 404) << package;
        EXPECT_EQ(download.message, "The package of this release is missing on the server.");
        // For "/etc/hostname" the request becomes /files/%2Fetc/hostname, which keeps the leading
        // slash encoded in the address. The other two names contain no "/etc" and are sent as they
        // are.
        EXPECT_FALSE(api->download(server->baseUrl() + "/files/" + String(package).replace("/etc", "%2Fetc"),
                                   temp / "x", {})
                         .wasOk());
    }
    // Only the packages the catalogue names are files to fetch.
    EXPECT_EQ(api->download(server->baseUrl() + "/files/catalogue.json", temp / "x", {}).getErrorMessage(),
              "There is no such package on this server.");
    // Every refused download above used this same target, so this also shows that an error text is
    // not left behind as a file.
    EXPECT_FALSE((temp / "x").exists());
}

TEST_F(CatalogueServerTest, ServesManyDownloadsAtOnce)
{
    // Eight MiB make each transfer last long enough for the six to be likely to overlap.
    writePackage("packages/aurora-1.2.0.zip", 8 * 1024 * 1024, 3);
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back(
            [&, i]
            {
                // Each thread writes to its own file. The index is captured by value because the
                // loop variable changes while the threads run.
                const auto target = temp / ("parallel-" + String(i) + ".zip");
                if (api->download(server->baseUrl() + "/files/packages/aurora-1.2.0.zip", target, {})
                        .wasOk() &&
                    target.hasIdenticalContentTo(aurora))
                    ++right;
            });
    // All threads are joined before the count is read, and before the locals they capture by
    // reference go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(right.load(), 6);
}

TEST_F(CatalogueServerTest, AnUnreadableCatalogueIsAServerErrorWithASentence)
{
    // The file is broken after the server has started, so the error arises while answering a
    // request; the server must still reply with a sentence.
    writeText(catalogue.getChildFile("catalogue.json"), "{ not json");
    const auto response = api->post("/v1/library", request("mac", "arm64"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.message, "The catalogue can't be read: catalogue.json is not a JSON object.");
}

// This uses the plain fixture, which starts no server of its own. The folder "empty" is never
// created, and start() has to report that as a failed result.
TEST_F(CatalogueFixture, StartRefusesAFolderWithoutCatalogue)
{
    server::CatalogueServer::Options options;
    options.catalogue = temp / "empty";
    server::CatalogueServer empty(options);
    const auto started = empty.start();
    EXPECT_TRUE(started.failed());
    EXPECT_TRUE(started.getErrorMessage().startsWith("The catalogue is missing"))
        << started.getErrorMessage();
}

// One row of the table below: the request to send and the status expected. A body of "huge" is a
// marker that the test replaces with a long one.
struct BadRequest
{
    const char* what;
    const char* method;
    const char* path;
    const char* body;
    int status;
};

// googletest finds this by overload when it prints a parameter; without it a failure would show
// the struct as raw bytes.
void PrintTo(const BadRequest& c, std::ostream* os)
{
    *os << c.what;
}

class CatalogueServerBadRequestTest : public CatalogueFixture,
                                      public ::testing::WithParamInterface<BadRequest>
{
};

TEST_P(CatalogueServerBadRequestTest, AnswersWithAStatusAndASentence)
{
    startServer();
    const auto& c = GetParam();
    httplib::Client client("127.0.0.1", server->port());
    std::string body = c.body;
    // The body becomes 14 + 102400 + 2 = 102416 bytes of valid JSON, so the 413 is owed to its
    // size and not to its syntax.
    if (body == "huge")
        body = "{\"platform\": \"" + std::string(100 * 1024, 'x') + "\"}";

    // The request is put together by hand so that one code path can send any method, including a
    // body where the method usually has none.
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.body = body;
    req.set_header("Content-Type", "application/json");
    const auto res = client.send(req);

    // A result without a response means the exchange itself broke; the checks below dereference
    // it, so the test stops here.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    var json;
    ASSERT_TRUE(juce::JSON::parse(String(res->body), json).wasOk()) << res->body;
    EXPECT_TRUE(json["message"].isString());
    EXPECT_TRUE(json["message"].toString().endsWithChar('.')) << res->body;
}

// Unusable bodies give 400 and an oversized one 413. A well-formed request for something that does
// not exist gives 404, and a known path asked with the wrong method gives 405. POST to "/" is a
// 404, because no known path lies there.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogueServerBadRequestTest,
    ::testing::Values(BadRequest{"library not json", "POST", "/v1/library", "not json", 400},
                      BadRequest{"library array", "POST", "/v1/library", "[1, 2]", 400},
                      BadRequest{"library empty", "POST", "/v1/library", "", 400},
                      BadRequest{"library no arch", "POST", "/v1/library", R"({"platform": "mac"})", 400},
                      BadRequest{"library platform number", "POST", "/v1/library",
                                 R"({"platform": 1, "arch": "arm64"})", 400},
                      BadRequest{"library too large", "POST", "/v1/library", "huge", 413},
                      BadRequest{"download no product", "POST", "/v1/download",
                                 R"({"platform": "mac", "arch": "arm64"})", 400},
                      BadRequest{"download unknown product", "POST", "/v1/download",
                                 R"({"platform": "mac", "arch": "arm64", "product": "nope"})", 404},
                      BadRequest{"download no release", "POST", "/v1/download",
                                 R"({"platform": "mac", "arch": "x64", "product": "aurora"})", 404},
                      BadRequest{"library by GET", "GET", "/v1/library", "", 405},
                      BadRequest{"download by DELETE", "DELETE", "/v1/download", "", 405},
                      BadRequest{"package by POST", "POST", "/files/packages/aurora-1.2.0.zip", "{}", 405},
                      BadRequest{"unknown package", "GET", "/files/packages/none.zip", "", 404},
                      BadRequest{"unknown path", "GET", "/v2/anything", "", 404},
                      BadRequest{"root by POST", "POST", "/", "{}", 404}));
} // namespace
} // namespace lumaret::test
