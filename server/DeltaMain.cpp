// lumaret-delta OLD.zip NEW.zip FROM_VERSION TO_VERSION OUT.delta [--max-share 0.6]
#include "server/DeltaMaker.h"

#include <cstdio>

namespace
{
// The status, 2, differs from those for success, failure and a delta not worth making.
int usage(const char* problem)
{
    std::fprintf(stderr,
                 "lumaret-delta: %s\n"
                 "usage: lumaret-delta OLD.zip NEW.zip FROM_VERSION TO_VERSION OUT.delta [--max-share 0.6]\n",
                 problem);
    return 2;
}
} // namespace

// Exits 0 with the delta written, 3 when it would not be worth offering (nothing written), 1 on a failure.
int main(int argc, char** argv)
{
    // The program's name counts too: five arguments give 6, the option and its value 8.
    if (argc != 6 && argc != 8)
        return usage("wrong number of arguments");
    double share = 0.6;
    if (argc == 8)
    {
        const juce::String flag(argv[6]), value(argv[7]);
        // Minus signs and exponents are refused by the character check, an empty value or "0" by
        // the comparison; a share above 1 passes.
        if (flag != "--max-share" || !value.containsOnly("0123456789.") || value.getDoubleValue() <= 0.0)
            return usage("unknown option or bad value");
        share = value.getDoubleValue();
    }
    // Relative paths are taken from the working directory, absolute ones as they are.
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto made = lumaret::server::makeDelta(
        here.getChildFile(argv[1]), here.getChildFile(argv[2]), juce::String::fromUTF8(argv[3]),
        juce::String::fromUTF8(argv[4]), here.getChildFile(argv[5]), share);
    // Tested first, since worthIt is false after a failure as well.
    if (made.result.failed())
    {
        std::fprintf(stderr, "lumaret-delta: %s\n", made.result.getErrorMessage().toRawUTF8());
        return 1;
    }
    if (!made.worthIt)
    {
        std::printf("not worth it: the delta would exceed %.0f%% of the package\n", share * 100.0);
        return 3;
    }
    std::printf("%lld bytes\n", (long long)made.size);
    return 0;
}
