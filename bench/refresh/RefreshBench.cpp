// Sends the library request N times through Api::post, one after the other as the refresh does,
// and prints the total and the mean time per request.
//
//   refresh_bench <server address> <count>
#include "core/Api.h"
#include "core/Json.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace lumaret;
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: refresh_bench <server address> <count>\n");
        return 2;
    }
    const Api api(String::fromUTF8(argv[1]));
    const int count = String(argv[2]).getIntValue();
    const auto payload = json::object({{"platform", "mac"}, {"arch", "arm64"}});

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < count; ++i)
    {
        const auto response = api.post("/v1/library", payload);
        if (response.status != 200)
        {
            std::fprintf(stderr, "request %d failed: %s\n", i, response.message.toRawUTF8());
            return 1;
        }
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::printf("requests=%d seconds=%.3f ms_per_request=%.2f\n", count, seconds, seconds * 1000.0 / count);
    return 0;
}
