// compareVersions is a consistent order on any texts.

#include "core/Catalogue.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Versions reach the comparison as the framework reads them from files and JSON: valid text.
    const auto text = [&input]
    {
        const auto bytes = input.ConsumeRandomLengthString(64);
        return String::createStringFromData(bytes.data(), (int)bytes.size());
    };
    const auto a = text(), b = text(), c = text();

    const int ab = compareVersions(a, b), ba = compareVersions(b, a);
    if (ab < -1 || ab > 1 || ab != -ba || compareVersions(a, a) != 0)
        std::abort();

    const int bc = compareVersions(b, c), ac = compareVersions(a, c);
    if (ab <= 0 && bc <= 0 && ac > 0)
        std::abort();
    if (ab == 0 && bc == 0 && ac != 0)
        std::abort();
    return 0;
}
