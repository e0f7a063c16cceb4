#include "core/Api.h"

#include <gtest/gtest.h>

namespace lumaret
{
namespace
{
struct AddressCase
{
    const char* url;
    bool secure;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside AddressCase.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << (c.secure ? "secure " : "refused ") << c.url;
}

class ApiAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ApiAddressTest, FollowsTheAddressRule)
{
    EXPECT_EQ(Api::isSecureUrl(GetParam().url), GetParam().secure) << GetParam().url;
}

// Several refused rows merely begin like a local host: "localhost.example.com" would pass a plain
// prefix comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiAddressTest,
    ::testing::Values(
        AddressCase{"https://api.lumaret.audio", true}, AddressCase{"HTTPS://API.LUMARET.AUDIO/v1", true},
        AddressCase{"hTTps://example.com:8443/x", true}, AddressCase{"http://localhost", true},
        AddressCase{"http://localhost/v1/library", true}, AddressCase{"http://localhost:8080/v1", true},
        AddressCase{"HTTP://localhost:8080", true}, AddressCase{"http://127.0.0.1", true},
        AddressCase{"http://127.0.0.1:41234/files/a.zip", true}, AddressCase{"http://example.com/v1", false},
        AddressCase{"http://localhost.example.com/", false}, AddressCase{"http://localhostile.com/", false},
        AddressCase{"http://127.0.0.2/", false}, AddressCase{"http://127.0.0.1.example.com/", false},
        AddressCase{"ftp://localhost/a.zip", false}, AddressCase{"file://localhost/etc/passwd", false},
        AddressCase{"ws://127.0.0.1:80/", false}, AddressCase{"localhost:8080/v1", false},
        AddressCase{"", false}, AddressCase{"not an address", false},
        AddressCase{"http://localhost/files/Aurora 1.2.zip", true},
        // The host the connection would really go to is not the local machine.
        AddressCase{"http://localhost:x@example.com/", false},
        AddressCase{"http://127.0.0.1:80@example.com/a.zip", false}));
} // namespace
} // namespace lumaret
