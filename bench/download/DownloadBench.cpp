// Streams one address into a file with Api::download, as the installer does (with a progress
// callback), and prints the bytes, the time and the peak resident memory of this process.
//
//   download_bench <url> <destination>
#include "core/Api.h"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace lumaret;
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: download_bench <url> <destination>\n");
        return 2;
    }
    const Api api("http://127.0.0.1");
    int64 reported = 0;
    int64 calls = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = api.download(String::fromUTF8(argv[1]), File(String::fromUTF8(argv[2])),
                                     [&](int64 written)
                                     {
                                         reported = written;
                                         ++calls;
                                     });
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    if (result.failed())
    {
        std::fprintf(stderr, "download failed: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes=%lld seconds=%.3f progress_calls=%lld peak_rss_kb=%ld\n", (long long)reported, seconds,
                (long long)calls, usage.ru_maxrss);
    return 0;
}
