#include "SelfUpdateFixture.h"

#include "core/Platform.h"
#include "support/DemoCatalogue.h"

#include <unistd.h>

namespace lumaret::test
{
using DemoUpdateTest = Sandbox;

// The built manager, sealed as the demo seals it, updates itself to the demo's 1.0.3 package,
// built from the same code under that version.
TEST_F(DemoUpdateTest, BuiltManagerUpdatesItselfToTheDemoPackage)
{
    const auto demo = temp / "demo";
    String output;
    ASSERT_TRUE(makeWholeDemo(demo, output)) << output;
    // The demo has an update to roll back: Orbit Comp, updated once through this manager.
    EXPECT_TRUE(demo.getChildFile("data/previous/orbit-comp/kept.json").existsAsFile()) << output;
    EXPECT_TRUE(demo.getChildFile("data/state.json").loadFileAsString().contains("\"orbit-comp\"")) << output;

    const auto apps = temp / "Applications";
    const auto running = apps.getChildFile("Lumaret.app");
    ASSERT_TRUE(apps.createDirectory());
    ASSERT_EQ(runProgram({"cp", "-a", demo.getChildFile("Lumaret.app").getFullPathName(),
                          running.getFullPathName()}),
              0);
    ASSERT_TRUE(verifyBundle(running));
    ASSERT_EQ(platform::versionOnDisk(running), "1.0.2");
    const auto team = selfupdate::teamOf(running);
    ASSERT_FALSE(team.isEmpty());
    // As when it runs: its own stand-in tools, from inside the bundle being replaced.
    platform::setToolFolder(running.getChildFile("Contents/Helpers"));

    server::CatalogueServer::Options options;
    options.catalogue = demo.getChildFile("catalogue");
    server::CatalogueServer server(options);
    ASSERT_TRUE(server.start().wasOk());
    Api api(server.baseUrl());
    auto payload = std::make_unique<juce::DynamicObject>();
    payload->setProperty("platform", platform::name());
    payload->setProperty("arch", platform::arch());
    const auto library = api.post("/v1/library", var(payload.release()));
    ASSERT_EQ(library.status, 200) << library.message;
    const auto app = library.json["app"];
    ASSERT_EQ(app["version"].toString(), "1.0.3");

    EXPECT_EQ(selfupdate::whyNot(running), "");
    std::vector<double> seen;
    const auto result =
        selfupdate::update(running, api, app["version"].toString(), app["sha256"].toString(),
                           (int64)app["size"], [&](double fraction) { seen.push_back(fraction); });

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(platform::versionOnDisk(running), "1.0.3");
    EXPECT_TRUE(verifyBundle(running));
    EXPECT_EQ(selfupdate::teamOf(running), team);
    EXPECT_EQ(access(running.getChildFile("Contents/MacOS/Lumaret").getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_TRUE(running.getChildFile("Contents/Helpers/codesign").existsAsFile());
    EXPECT_EQ(apps.getNumberOfChildFiles(File::findFilesAndDirectories), 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);

    // The new copy starts, is the new version, and is offered nothing more.
    const auto answer = temp / "answer.txt";
    ScopedEnv address("LUMARET_API_URL", server.baseUrl());
    EXPECT_EQ(runProgram({running.getChildFile("Contents/MacOS/Lumaret").getFullPathName(),
                          "--render-preview", answer.getFullPathName(), "selfupdate"},
                         &output),
              0)
        << output;
    EXPECT_EQ(readText(answer), "no update offered");
}
} // namespace lumaret::test
