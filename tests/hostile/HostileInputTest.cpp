// Hostile and broken input through the product's own entry points: packages, server answers,
// the state file and plan files. Each case checks its exact message and that nothing was
// written outside the work folder. (The stand-in tools, the client and the helper's path rules
// have finer-grained tests of their own; these are the cases that only show end to end.)

#include "core/Json.h"
#include "core/Platform.h"
#include "flows/Flows.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"

#include <atomic>
#include <limits>

namespace lumaret::test
{
namespace
{
class Hostile : public StagingFixture
{
protected:
    /** Everything under the test's folder but the work area and the support log (and the data
        folder that holds them), to show that a refused input changed nothing. */
    juce::StringArray everything() const
    {
        juce::StringArray outside;
        for (const auto& line : describeTree(temp.path()))
            if (line != "data dir" && !line.startsWith("data/work ") && !line.startsWith("data/work/") &&
                !line.startsWith("data/Logs ") && !line.startsWith("data/Logs/"))
                outside.add(line);
        return outside;
    }

    /** Publishes the package contents as usual, then swaps the zip for `zip` and returns the
        release that announces it exactly (size and digest), so only the archive's own content
        can stop it. */
    Release publishArchive(const File& zip, const juce::Array<Component>& components)
    {
        writeText(contents.getChildFile("placeholder"), "x");
        auto release = publish(components, "hostile");
        const auto served = catalogue.getChildFile("packages/hostile.zip");
        EXPECT_TRUE(zip.copyFileTo(served));
        release.size = served.getSize();
        release.sha256 = juce::SHA256(served).toHexString();
        return release;
    }

    /** The message of a failed unpack: the tool names the package inside the work folder. */
    String unpackFailure(const String& message, const String& reason) const
    {
        const auto prefix =
            "Couldn't unpack the download: ditto: " + dataDir.getChildFile("work").getFullPathName() + "/";
        const auto uuid =
            message.fromFirstOccurrenceOf(prefix, false, false).upToFirstOccurrenceOf("/", false, false);
        return prefix + uuid + "/package.zip: " + reason;
    }
};

struct ArchiveCase
{
    const char* kind;   // what tests/tools/hostile_zip.py writes
    const char* reason; // the whole reason the unpacker gives
};

void PrintTo(const ArchiveCase& c, std::ostream* out)
{
    *out << c.kind;
}

class HostileArchive : public Hostile, public ::testing::WithParamInterface<ArchiveCase>
{
};

TEST_P(HostileArchive, IsRefusedWithItsReasonAndNothingIsWrittenOutsideTheWorkFolder)
{
    // An absolute entry aims at a folder that exists, outside everything the test owns.
    TempFolder elsewhere;
    const auto absoluteTarget = elsewhere / "evil.txt";
    const auto zip = temp / "hostile.zip";
    ASSERT_EQ(runProgram({"python3", sourceDir().getChildFile("tests/tools/hostile_zip.py").getFullPathName(),
                          GetParam().kind, zip.getFullPathName(), absoluteTarget.getFullPathName()}),
              0);
    const auto release = publishArchive(zip, {component("vst3", "Good.vst3")});
    const auto before = everything();

    const auto outcome = install(release);

    const auto message = outcome.result.getErrorMessage();
    const auto reason = String(GetParam().reason).replace("$ABSOLUTE", absoluteTarget.getFullPathName());
    EXPECT_EQ(message, unpackFailure(message, reason));
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(absoluteTarget.exists());
    EXPECT_TRUE(noWorkLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchive,
    ::testing::Values(
        ArchiveCase{"dotdot", "the entry \"Good.vst3/../../evil.txt\" leaves the destination"},
        ArchiveCase{"absolute", "the entry \"$ABSOLUTE\" has an absolute path"},
        ArchiveCase{"link-absolute", "the symbolic link \"Good.vst3/Contents/etc\" points outside the "
                                     "archive (its target is absolute)"},
        ArchiveCase{"link-out", "the symbolic link \"Good.vst3/Contents/up\" points outside the archive (its "
                                "target leaves the tree)"},
        ArchiveCase{"through-link",
                    "the entry \"Good.vst3/Contents/Alias/evil.txt\" lies inside the symbolic link "
                    "\"Good.vst3/Contents/Alias\""},
        ArchiveCase{"through-link-out",
                    "the entry \"escape/evil.txt\" lies inside the symbolic link \"escape\""},
        // Three files of 100 MiB of zeros in a zip of a few hundred KiB: refused before writing.
        ArchiveCase{"bomb",
                    "the archive would unpack to 314572808 bytes, more than the 268435456 allowed for "
                    "its size"},
        ArchiveCase{
            "declared-small",
            "the entry \"Good.vst3/Contents/big.bin\" unpacks to more than the 1000 bytes it declares"}),
    [](const auto& info) { return String(info.param.kind).replace("-", "_").toStdString(); });

// A component whose source climbs out of the staged folder and back in ("../staged/…") names a
// real item of the package, but appended to its type's folder it leaves that folder.
TEST_F(Hostile, ComponentSourceThatLeavesItsTypeFolderIsRefused)
{
    bundle("Nova.vst3");
    const auto release = publish({component("vst3", "../staged/Nova.vst3")});
    const auto before = everything();

    const auto outcome = install(release);

    EXPECT_EQ(outcome.result.getErrorMessage(), "The download is missing ../staged/Nova.vst3.");
    EXPECT_FALSE(installRoot.exists());
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(noWorkLeft());
}

// With the install root set, a component's type names its folder there; a type that climbs out
// of the root is as unsupported as an unknown type is without it.
TEST_F(Hostile, ComponentTypeThatLeavesTheInstallRootIsNotSupported)
{
    bundle("Nova.vst3");
    const auto release = publish({component("../vst3", "Nova.vst3")});
    const auto before = everything();

    const auto outcome = install(release);

    EXPECT_EQ(outcome.result.getErrorMessage(), "../VST3 isn't supported on this computer yet.");
    EXPECT_FALSE(installRoot.exists());
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(noWorkLeft());
}

/** Serves `total` bytes of zeros at `path` (GET or POST) without holding them, counting what it
    actually sent. */
class StreamingServer
{
public:
    StreamingServer(const std::string& path, int status, size_t total)
        : server(
              [&, path, status, total](httplib::Server& s)
              {
                  auto handler = [this, status, total](const httplib::Request&, httplib::Response& res)
                  {
                      res.status = status;
                      res.set_content_provider(total, "application/octet-stream",
                                               [this](size_t, size_t length, httplib::DataSink& sink)
                                               {
                                                   static const std::string block(1 << 20, '0');
                                                   const auto n = std::min(length, block.size());
                                                   sent += n;
                                                   return sink.write(block.data(), n);
                                               });
                  };
                  s.Get(path, handler);
                  s.Post(path, handler);
              })
    {
    }

    String baseUrl() const { return server.baseUrl(); }
    size_t bytesSent() const { return sent.load(); }

private:
    std::atomic<size_t> sent{0};
    TestServer server;
};

constexpr size_t megabyte = 1 << 20;

TEST_F(Hostile, PackageLargerThanAnnouncedStopsTheDownloadInsteadOfFillingTheDisk)
{
    StreamingServer endless("/package.zip", 200, 512 * megabyte);
    Release release;
    release.version = "1.0.0";
    release.size = (int64)megabyte;
    release.sha256 = String::repeatedString("0", 64);
    release.components.add(component("vst3", "Nova.vst3"));
    Recorder recorder;

    const auto outcome =
        Installer::install(*api, endless.baseUrl() + "/package.zip", release, recorder.callback());

    EXPECT_EQ(outcome.result.getErrorMessage(), "The download was incomplete. Try again.");
    EXPECT_LT(endless.bytesSent(), 64 * megabyte) << "it read far more than was announced";
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

// A redirect's address is the server's own bytes, and the framework's string copy writes past its
// buffer on some that are not UTF-8: they must arrive encoded (libcurl percent-encodes them).
TEST_F(Hostile, RedirectToAnAddressThatIsNotUtf8IsFollowedSafely)
{
    const std::string location = "/\xf0\x80\x80\x80" + std::string(64, 'A');
    RawServer redirect("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n",
                       RawServer::Then::close);
    const auto target = temp / "download.bin";

    const auto result = Api(redirect.baseUrl()).download(redirect.baseUrl() + "/package.zip", target, {});

    EXPECT_EQ(result.getErrorMessage(), "The download failed (302).");
    EXPECT_EQ(redirect.requests(), 4) << "the first request and three redirects";
    EXPECT_FALSE(target.exists());
}

struct HugeAnswerCase
{
    int status;
    const char* message;
};

class HugeLibraryAnswer : public Hostile, public ::testing::WithParamInterface<HugeAnswerCase>
{
};

TEST_P(HugeLibraryAnswer, IsCutShortAndReadAsAServerError)
{
    StreamingServer huge("/v1/library", GetParam().status, 400 * megabyte);
    Session session(huge.baseUrl(), dataDir.getChildFile("state.json"));

    const auto snapshot = flows::refresh(session);

    EXPECT_FALSE(snapshot.online);
    EXPECT_EQ(snapshot.error, GetParam().message);
    EXPECT_TRUE(snapshot.products.empty());
    EXPECT_LT(huge.bytesSent(), 100 * megabyte) << "it read far more than an answer can hold";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeLibraryAnswer,
    ::testing::Values(HugeAnswerCase{200, "The server returned an error (200). Try again shortly."},
                      HugeAnswerCase{500, "The server returned an error (500). Try again shortly."}),
    [](const auto& info) { return std::to_string(info.param.status); });

/** A JSON text nested far deeper than any document: the framework's reader would recurse once
    per level and overflow the stack. */
std::string deeplyNested(char open = '[', size_t levels = 1000000)
{
    return std::string(levels, open);
}

TEST_F(Hostile, DeeplyNestedServerAnswersReadAsNoJson)
{
    TestServer server(
        [](httplib::Server& s)
        {
            s.Post("/v1/library", [](const httplib::Request&, httplib::Response& res)
                   { res.set_content(deeplyNested(), "application/json"); });
            s.Post("/v1/download", [](const httplib::Request&, httplib::Response& res)
                   { res.set_content("{\"url\": " + deeplyNested('{'), "application/json"); });
        });
    Session session(server.baseUrl(), dataDir.getChildFile("state.json"));

    // A 200 answer that is not JSON: a refresh that failed, an install that can't go on.
    const auto snapshot = flows::refresh(session);
    EXPECT_FALSE(snapshot.online);
    EXPECT_TRUE(snapshot.unreadable);
    EXPECT_TRUE(snapshot.products.empty());
    EXPECT_EQ(snapshot.updateVersion, "");

    EXPECT_EQ(flows::install(session, "sample", {}).getErrorMessage(),
              "The server's answer couldn't be read. Try again shortly.");
    EXPECT_FALSE(installRoot.exists());
    EXPECT_TRUE(noWorkLeft());
}

// Within the server's 64 KiB request limit, still deep enough to overflow its stack.
TEST_F(Hostile, DeeplyNestedRequestIsRefusedByTheCatalogueServerWhichKeepsServing)
{
    httplib::Client client(server->baseUrl().toStdString());
    const auto refused = client.Post("/v1/library", deeplyNested('[', 60000), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(json::parse(String(refused->body))["message"],
              var("The request was not understood: it must be a JSON object."));

    const auto answered =
        Api(server->baseUrl()).post("/v1/library", json::object({{"platform", "mac"}, {"arch", "arm64"}}));
    EXPECT_EQ(answered.status, 200);
}

// JSON numbers are doubles; converting one beyond the 64-bit range is undefined behaviour.
TEST_F(Hostile, SizesBeyondTheIntegerRangeAreClampedNotWrapped)
{
    TestServer server(
        [](httplib::Server& s)
        {
            s.Post("/v1/library",
                   [](const httplib::Request&, httplib::Response& res)
                   {
                       res.set_content(R"({"products": [{"product": {"id": "p", "name": "P"},
                                                         "latest": {"version": "1.0.0", "size": 1e34}},
                                                        {"product": {"id": "q", "name": "Q"},
                                                         "latest": {"version": "1.0.0", "size": -1e300}}],
                                           "app": {"version": "9.0.0", "sha256": "ab", "size": 1e19}})",
                                       "application/json");
                   });
        });
    Session session(server.baseUrl(), dataDir.getChildFile("state.json"));

    const auto snapshot = flows::refresh(session);

    ASSERT_EQ(snapshot.products.size(), 2u);
    EXPECT_EQ(snapshot.products[0].latest.size, std::numeric_limits<int64>::max());
    EXPECT_EQ(snapshot.products[1].latest.size, std::numeric_limits<int64>::min());
    EXPECT_EQ(snapshot.updateSize, std::numeric_limits<int64>::max());
}

struct StateCase
{
    const char* name;
    std::string bytes;
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string randomBytes(size_t size)
{
    juce::Random random(20240101);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = (char)random.nextInt(256);
    return bytes;
}

class BrokenStateFile : public Hostile, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(BrokenStateFile, LoadsAsNoReceiptsAndIsReplacedByTheNextSave)
{
    const auto file = dataDir.getChildFile("state.json");
    dataDir.createDirectory();
    ASSERT_TRUE(file.replaceWithData(GetParam().bytes.data(), GetParam().bytes.size()));

    Session session("http://127.0.0.1:" + String(closedPort()), file);
    EXPECT_TRUE(session.store.installed.empty());

    session.store.installed["p"] = Store::Receipt{"1.0.0", {"/a"}, {}};
    ASSERT_TRUE(session.store.save());
    Store again(file);
    again.load();
    ASSERT_EQ(again.installed.size(), 1u);
    EXPECT_EQ(again.installed["p"].version, "1.0.0");
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenStateFile,
                         ::testing::Values(StateCase{"RandomBytes", randomBytes(64 * 1024)},
                                           StateCase{"NestedArrays", "{\"installed\": " + deeplyNested()},
                                           StateCase{"NestedObjects", "{\"installed\": " + deeplyNested('{')},
                                           // Over-long forms of "[" (0xC1 0x9B): invalid UTF-8 that a loose
                                           // reader takes for brackets.
                                           StateCase{"OverlongBrackets",
                                                     []
                                                     {
                                                         std::string s;
                                                         for (int i = 0; i < 200000; ++i)
                                                             s += "\xc1\x9b";
                                                         return s;
                                                     }()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hostile, DeeplyNestedPlanFileIsRefusedByTheHelper)
{
    const auto planFile = temp / "plan.json";
    const auto text = "{\"backupDir\": \"" + Installer::createWorkFolder().getFullPathName() +
                      "/backup\", \"steps\": " + String(deeplyNested());
    ASSERT_TRUE(planFile.replaceWithText(text));
    const auto lumaret = buildDir().getChildFile("Lumaret.app/Contents/MacOS/Lumaret");

    EXPECT_EQ(runProgram({lumaret.getFullPathName(), "--apply-plan", planFile.getFullPathName()}), 1);
    EXPECT_EQ(planFile.withFileExtension(".json.result").loadFileAsString(),
              "Refused: unexpected backup folder.");
}

struct VersionFileCase
{
    const char* name;
    const char* file; // inside the bundle
    std::string bytes;
    const char* version;
};

void PrintTo(const VersionFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenVersionFile : public Hostile, public ::testing::WithParamInterface<VersionFileCase>
{
};

// What is found at a destination is read by every refresh, whoever put it there.
TEST_P(BrokenVersionFile, ReadsAsNoVersion)
{
    const auto bundle = installRoot.getChildFile("vst3/Odd.vst3");
    const auto file = bundle.getChildFile(GetParam().file);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithData(GetParam().bytes.data(), GetParam().bytes.size()));

    EXPECT_EQ(platform::versionOnDisk(bundle), GetParam().version);
}

// The framework's XML reader reads a file's bytes as they are; on these (found by fuzzing) it
// stepped past the end of its buffer.
std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

const std::string strayBytesPlist("\xbc\xf9\xfe\xff\r\rH>HHHHHHHH\xfe", 17);

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenVersionFile,
    ::testing::Values(
        VersionFileCase{"PlistOfStrayBytes", "Contents/Info.plist", strayBytesPlist, ""},
        // Nesting hidden in an entity, which the reader parses as elements.
        VersionFileCase{"PlistDeclaringEntities", "Contents/Info.plist",
                        "<!DOCTYPE plist [<!ENTITY v \"" + repeated("<a>", 200000) +
                            "\">]><plist><dict><key>CFBundleShortVersionString</key><string>1.0</string>&v;"
                            "</dict></plist>",
                        ""},
        VersionFileCase{"PlistNestedDeeply", "Contents/Info.plist",
                        "<plist><dict><key>CFBundleShortVersionString</key>" + repeated("<a>", 200000), ""},
        // Found by fuzzing: the reader looped for ever on a processing instruction followed by text.
        VersionFileCase{
            "PlistWithAnInstructionInside", "Contents/Info.plist",
            "<plist><dict><key>CFBundleShortVersionString</key><string>1.0</string><?x?>t</dict></plist>",
            ""},
        VersionFileCase{"PlistEndingInAHexEscape", "Contents/Info.plist", "<plist><dict>&#x", ""},
        VersionFileCase{"PlistEndingInAHexEscapeAfterAnUnendedEntity", "Contents/Info.plist", "<g>&&#x", ""},
        // An unknown entity stands for its name, which the reader parses as elements.
        VersionFileCase{"PlistWithMarkupInAnEntityName", "Contents/Info.plist",
                        "<plist><dict>&" + repeated("<a>", 200000) + ";</dict></plist>", ""},
        VersionFileCase{"PlistOfRandomBytes", "Contents/Info.plist", randomBytes(4096), ""},
        VersionFileCase{"ModuleInfoOfRandomBytes", "Contents/Resources/moduleinfo.json",
                        "{\"Version\": \"1.2\xf0\xa0\"" + randomBytes(300), "1.2\xc3\xb0\xc2\xa0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The PlistBuddy stand-in reads the Info.plist of a downloaded update the same way.
TEST_F(Hostile, PlistBuddyRefusesANestedPlistInsteadOfCrashing)
{
    const auto plist = temp / "Info.plist";
    const auto text = "<plist><dict><key>CFBundleShortVersionString</key>" + repeated("<a>", 200000);
    ASSERT_TRUE(plist.replaceWithData(text.data(), text.size()));
    String output;

    const int code = runProgram({helpersDir().getChildFile("PlistBuddy").getFullPathName(), "-c",
                                 "Print :CFBundleShortVersionString", plist.getFullPathName()},
                                &output);

    EXPECT_EQ(code, 1);
    EXPECT_EQ(output.trim(), "Error Reading File: " + plist.getFullPathName());
}
} // namespace
} // namespace lumaret::test
