/*
 * Runs the install and uninstall flows against a real server process that hands out a demo
 * catalogue. SetUp makes the catalogue, starts the server and only then opens a Session on its
 * address; the tests drive flows::refresh, install and uninstall through that session. What
 * arrives is compared with the same package unpacked by the unzip program, and the receipt is read
 * from the state file on disk. After uninstalling, no file or link may be left below the install
 * root.
 */
#include "flows/Flows.h"
#include "support/DemoCatalogue.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"
#include "support/Trees.h"

namespace lumaret::test
{
namespace
{
/** The demo catalogue, served by the lumaret-server program in a process of its own. */
class InstallFromServer : public Sandbox
{
protected:
    void SetUp() override
    {
        // Served as it is: nothing here installs over an earlier version, the one request the server
        // answers by writing (a delta) into the catalogue.
        demo = demoProducts(temp / "demo");
        ASSERT_NE(demo, File());
        // Port 0 lets the system pick a free port, so the address isn't known until the server
        // runs. The session takes it from baseUrl() after that check.
        server = std::make_unique<ServerProcess>(
            juce::StringArray{"--catalogue", demo.getChildFile("catalogue").getFullPathName(), "--host",
                              "127.0.0.1", "--port", "0"});
        ASSERT_TRUE(server->running());
        session = std::make_unique<Session>(server->baseUrl(), stateFile);
    }

    // Refreshes on each call, so the installed version in the answer is the present one and not
    // that of an earlier snapshot. An unknown id is recorded as a failure and gives an empty
    // ProductInfo, with which the caller goes on.
    ProductInfo product(const String& id)
    {
        const auto snapshot = flows::refresh(*session);
        EXPECT_TRUE(snapshot.online) << snapshot.error;
        for (auto& p : snapshot.products)
            if (p.id == id)
                return p;
        ADD_FAILURE() << "no product " << id;
        return {};
    }

    /** The package as the plain unzip tool unpacks it: what must arrive at the destinations. */
    File unpackWithUnzip(const String& package)
    {
        const auto folder = (temp / "expected").getChildFile(package);
        folder.createDirectory();
        String output;
        const juce::StringArray unzip{"unzip", "-q",
                                      demo.getChildFile("catalogue/packages/" + package).getFullPathName(),
                                      "-d", folder.getFullPathName()};
        EXPECT_EQ(runProgram(unzip, &output), 0) << output;
        return folder;
    }

    /** Every file and link below the install root (folders left empty are not counted). */
    StringArray leftovers() const
    {
        StringArray found;
        for (auto& line : describeTree(installRoot))
            if (!line.endsWith(" dir"))
                found.add(line);
        return found;
    }

    File demo;
    File stateFile = dataDir.getChildFile("state.json");
    // session is declared after server and so is destroyed before it, while the server still
    // exists.
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<Session> session;
};

TEST_F(InstallFromServer, InstallsEveryFileThenUninstallsWithoutTrace)
{
    // A bundle under another name that no receipt lists. Installing the product is expected to
    // take it away.
    const auto legacy = installRoot.getChildFile("app/Halo Verb Legacy.app");
    writeText(legacy.getChildFile("Contents/Info.plist"), "<plist/>");

    const auto before = product("halo-verb");
    EXPECT_EQ(before.latest.version, "2.0.1");
    EXPECT_EQ(before.installedVersion, "");

    StringArray stages;
    // Repeated reports of one stage count once, so the list shows the order in which the stages
    // first appear.
    const auto installed = flows::install(*session, "halo-verb",
                                          [&](InstallStage stage, InstallBytes)
                                          { stages.addIfNotAlreadyThere(installStageName(stage)); });
    ASSERT_TRUE(installed.wasOk()) << installed.getErrorMessage();
    EXPECT_EQ(stages, (StringArray{"Preparing", "Downloading", "Checking", "Installing"}));

    // Every file, mode and link exactly as in the package.
    const auto expected = unpackWithUnzip("halo-verb-2.0.1.zip");
    // The order matters: the receipt's paths are compared with this list further down, element by
    // element.
    const StringArray destinations{installRoot.getChildFile("vst3/Halo Verb.vst3").getFullPathName(),
                                   installRoot.getChildFile("clap/Halo Verb.clap").getFullPathName(),
                                   installRoot.getChildFile("app/Halo Verb.app").getFullPathName()};
    for (auto& path : destinations)
    {
        const File destination(path);
        const auto tree = describeTree(destination);
        EXPECT_EQ(tree, describeTree(expected.getChildFile(destination.getFileName()))) << path;
        EXPECT_TRUE(tree.contains("Contents/Resources/Factory link -> Presets")) << path;
        // Joined into one text because contains on a StringArray matches whole entries, and this
        // is only the start of a line.
        EXPECT_TRUE(tree.joinIntoString("\n").contains("Contents/MacOS/HaloVerb file x ")) << path;
        EXPECT_TRUE(destination.getChildFile("Contents/Info.plist").existsAsFile()) << path;
    }
    EXPECT_TRUE(
        installRoot.getChildFile("vst3/Halo Verb.vst3/Contents/Resources/moduleinfo.json").existsAsFile());
    EXPECT_FALSE(legacy.exists());

    // The receipt, as the state file holds it.
    const auto state = juce::JSON::parse(stateFile);
    // Read as plain JSON and not through Store, so the member names and their nesting on disk are
    // checked too.
    const auto receipt = state["installed"]["halo-verb"];
    EXPECT_EQ(receipt["version"].toString(), "2.0.1");
    StringArray paths;
    for (auto& p : *receipt["paths"].getArray())
        paths.add(p.toString());
    EXPECT_EQ(paths, destinations);

    const auto after = product("halo-verb");
    EXPECT_EQ(after.installedVersion, "2.0.1");
    EXPECT_TRUE(after.managed);

    const auto removed = flows::uninstall(*session, "halo-verb");
    ASSERT_TRUE(removed.wasOk()) << removed.getErrorMessage();
    EXPECT_EQ(leftovers(), StringArray());
    const auto emptied = juce::JSON::parse(stateFile);
    // The installed object itself must stay, as an empty one if need be; only the product's entry
    // goes.
    EXPECT_FALSE(emptied["installed"].getDynamicObject()->hasProperty("halo-verb"));
    EXPECT_EQ(product("halo-verb").installedVersion, "");
    EXPECT_EQ(dataDir.getChildFile("work").getNumberOfChildFiles(File::findFilesAndDirectories), 0);
}

TEST_F(InstallFromServer, EveryDemoProductInstallsAndUninstalls)
{
    const auto snapshot = flows::refresh(*session);
    ASSERT_TRUE(snapshot.online) << snapshot.error;
    ASSERT_EQ(snapshot.products.size(), 16u);
    // All products are on disk together before the first one is removed. Taking one away must not
    // keep the rest from being uninstalled, and nothing may be left of the lot.
    for (auto& p : snapshot.products)
    {
        const auto installed = flows::install(*session, p.id, nullptr);
        ASSERT_TRUE(installed.wasOk()) << p.id << ": " << installed.getErrorMessage();
        EXPECT_EQ(product(p.id).installedVersion, p.latest.version) << p.id;
    }
    for (auto& p : snapshot.products)
        ASSERT_TRUE(flows::uninstall(*session, p.id).wasOk()) << p.id;
    EXPECT_EQ(leftovers(), StringArray());
}
} // namespace
} // namespace lumaret::test
