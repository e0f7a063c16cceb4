// Parts of package files, for downloads that continue where an earlier one broke off.

#include "server/CatalogueServer.h"
#include "ServerFixture.h"

namespace lumaret::test
{
namespace
{
// This is 307217 bytes, the size the fixture gives the aurora package. The table spells the same
// number out in its headers, so all three have to change together.
constexpr int packageSize = 300 * 1024 + 17;

struct RangeCase
{
    const char* name;
    const char* range;
    int status;
    const char* contentRange; // expected header, "" for none
    int first, length;        // the bytes of the package in the body (206 and 200)
};

class ServerRange : public CatalogueFixture, public ::testing::WithParamInterface<RangeCase>
{
};

TEST_P(ServerRange, AnswersThePartAsked)
{
    // The server is started in the test body, because the fixture only prepares the files.
    startServer();
    const auto& c = GetParam();
    httplib::Client client("127.0.0.1", server->port());
    const auto answer = client.Get("/files/packages/aurora-1.2.0.zip", {{"Range", c.range}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);

    // The expected bytes are cut from the package on disk, so a part of the right length from the
    // wrong place fails too.
    juce::MemoryBlock package;
    catalogue.getChildFile("packages/aurora-1.2.0.zip").loadFileAsData(package);
    // An answer of 416 carries a JSON message instead of package bytes.
    if (c.status == 416)
        EXPECT_TRUE(juce::JSON::parse(String(answer->body))["message"].toString().isNotEmpty());
    else
        EXPECT_TRUE(answer->body == std::string((const char*)package.getData() + c.first, (size_t)c.length))
            << answer->body.size() << " bytes";
}

// Offsets count from 0, so the last byte is 307216 and a start at 307217 is already refused. An
// end beyond the file is drawn in: 307200 to 307216 is 17 bytes. "bytes=-100" counts from the end,
// 307217 - 100 = 307117. Two ranges at once get the whole file with status 200.
INSTANTIATE_TEST_SUITE_P(
    Each, ServerRange,
    ::testing::Values(
        RangeCase{"FromAnOffset", "bytes=1000-", 206, "bytes 1000-307216/307217", 1000, packageSize - 1000},
        RangeCase{"Bounded", "bytes=10-19", 206, "bytes 10-19/307217", 10, 10},
        RangeCase{"EndBeyondTheFile", "bytes=307200-999999", 206, "bytes 307200-307216/307217", 307200, 17},
        RangeCase{"LastBytes", "bytes=-100", 206, "bytes 307117-307216/307217", 307117, 100},
        RangeCase{"LastByte", "bytes=307216-", 206, "bytes 307216-307216/307217", 307216, 1},
        RangeCase{"AtTheEnd", "bytes=307217-", 416, "bytes */307217", 0, 0},
        RangeCase{"PastTheEnd", "bytes=999999-", 416, "bytes */307217", 0, 0},
        RangeCase{"SeveralRangesGetTheWholeFile", "bytes=0-1,5-6", 200, "", 0, packageSize}),
    [](const auto& info) { return std::string(info.param.name); });

// A range applied to the error body would drop its first five bytes and leave text that no longer
// parses as JSON.
TEST_F(CatalogueFixture, ErrorTextsAreNeverCutByARange)
{
    startServer();
    httplib::Client client("127.0.0.1", server->port());
    const auto answer = client.Get("/files/packages/missing.zip", {{"Range", "bytes=5-"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(juce::JSON::parse(String(answer->body))["message"].toString(),
              "There is no such package on this server.");
}
} // namespace
} // namespace lumaret::test
