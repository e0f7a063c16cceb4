// A server answer's body, parsed as the client parses it, read as a release.

#include "core/ApiCurl.h"
#include "core/Json.h"
#include "core/Catalogue.h"

#include <cstdlib>
#include <string>

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);
    const auto json = apitransport::parseBody(body);
    const auto release = Release::fromVar(json);

    // Only an object holds a release, however deep its keys are buried in anything else.
    if (!json.isObject() && (release.version.isNotEmpty() || !release.components.isEmpty()))
        std::abort();

    // Making text valid UTF-8 is done once and for all.
    const auto valid = json::validUtf8(String::fromUTF8(reinterpret_cast<const char*>(data), (int)size));
    if (json::validUtf8(valid) != valid)
        std::abort();

    // The members the download flow reads besides the release.
    (void)json["url"].toString();
    return 0;
}
