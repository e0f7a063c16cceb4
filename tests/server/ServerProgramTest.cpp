/*
 * Runs the built server as a child process and checks it from outside. One test refreshes a client
 * session against the live process, compares the snapshot with the catalogue folder, then stops
 * the process and refreshes again. The other passes bad arguments and checks the exit code and, in
 * two cases, the printed explanation.
 */
#include "ServerFixture.h"

#include "flows/Flows.h"

#include <regex>

namespace lumaret::test
{
namespace
{
// The built program, as the demo and a developer run it: a separate process on a catalogue folder.
TEST_F(CatalogueFixture, TheProgramServesARefreshAndStopsOnSigterm)
{
    ServerProcess program({"--catalogue", catalogue.getFullPathName(), "--port", "0", "--quiet"});
    ASSERT_TRUE(program.running());
    EXPECT_TRUE(std::regex_match(program.baseUrl().toStdString(), std::regex(R"(http://127\.0\.0\.1:\d+)")))
        << program.baseUrl();

    Session session(program.baseUrl(), dataDir.getChildFile("state.json"));
    const auto snapshot = flows::refresh(session);

    EXPECT_TRUE(snapshot.online) << snapshot.error;
    // Fatal on a mismatch, because the lines below index both products.
    ASSERT_EQ(snapshot.products.size(), 2u);
    EXPECT_EQ(snapshot.products[0].id, "aurora");
    EXPECT_EQ(snapshot.products[0].latest.version, "1.2.0");
    EXPECT_EQ(snapshot.products[0].latest.sha256,
              sha256Of(catalogue.getChildFile("packages/aurora-1.2.0.zip")));
    EXPECT_TRUE(snapshot.products[1].latest.version.isEmpty());
    EXPECT_EQ(snapshot.updateVersion, "1.0.3");
    EXPECT_EQ(snapshot.updateSize, 4096);

    EXPECT_EQ(program.stop(), 0);
    // The same session now finds nobody listening, so its refresh has to come back offline.
    EXPECT_FALSE(flows::refresh(session).online);
}

TEST_F(CatalogueFixture, TheProgramExplainsWhatIsWrongWithItsCommandLine)
{
    String output;
    const auto program = buildDir().getChildFile("lumaret-server").getFullPathName();
    EXPECT_EQ(runProgram({program, "--port", "0"}, &output), 2);
    EXPECT_TRUE(output.contains("--catalogue is required")) << output;
    EXPECT_EQ(runProgram({program, "--catalogue", catalogue.getFullPathName(), "--port", "many"}, &output),
              2);
    // Well-formed arguments with an absent folder give 1, where a faulty command line gives 2.
    EXPECT_EQ(
        runProgram({program, "--catalogue", (temp / "nothing").getFullPathName(), "--port", "0"}, &output),
        1);
    EXPECT_TRUE(output.contains("The catalogue is missing")) << output;
}
} // namespace
} // namespace lumaret::test
