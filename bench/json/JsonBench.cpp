// Reads a library answer of COUNT products (as lumaret-server writes it) with the framework's
// lenient reader and with the strict one the manager uses, and keeps it in a library copy as a
// refresh does: once changed, once the same. Prints the best and the median of RUNS, in CPU time
// of this thread (steadier than wall time on a busy machine).
//
//   json_bench [COUNT] [RUNS]      defaults: 5000 21
#include "core/Json.h"
#include "core/LibraryCopy.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace
{
using namespace lumaret;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

void report(const char* what, int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto started = cpuMs();
        run();
        times.push_back(cpuMs() - started);
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-44s best %7.2f ms, median %7.2f ms\n", what, times.front(), times[times.size() / 2]);
}

// One product as the server lists it, with text that needs escapes and characters beyond ASCII.
var product(int i, const String& generation)
{
    const auto id = "sample-" + String(i).paddedLeft('0', 4);
    juce::Array<var> components{json::object({{"type", "vst3"}, {"source", "Sample " + String(i) + ".vst3"}}),
                                json::object({{"type", "au"},
                                              {"source", "Sample " + String(i) + ".component"},
                                              {"replaces", juce::Array<var>{"Old Sample.component"}}})};
    const auto name = "Sample " + String(i) + String::fromUTF8(" \xc3\xa9\xf0\x9f\x8e\x9b");
    return json::object(
        {{"product", json::object({{"id", id}, {"name", name}})},
         {"latest", json::object({{"version", "1." + String(i % 30) + "." + generation},
                                  {"sha256", String::repeatedString("ab", 32)},
                                  {"notes", "Fixes a crash when the host \"reloads\" presets.\nFaster."},
                                  {"size", 1000000 + i * 17},
                                  {"components", components}})}});
}

String answer(int count, const String& generation)
{
    juce::Array<var> products;
    for (int i = 1; i <= count; ++i)
        products.add(product(i, generation));
    return juce::JSON::toString(
        json::object({{"products", products},
                      {"app", json::object({{"version", "1.0.3"},
                                            {"sha256", String::repeatedString("cd", 32)},
                                            {"size", 12345678}})}}),
        true);
}
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? String(argv[1]).getIntValue() : 5000;
    const int runs = argc > 2 ? String(argv[2]).getIntValue() : 21;
    const auto text = answer(count, "0");
    const auto changed = answer(count, "1");

    var lenient, strict;
    juce::JSON::parse(text, lenient);
    if (json::parse(text, strict).failed() || strict["products"].size() != count ||
        juce::JSON::toString(lenient) != juce::JSON::toString(strict))
    {
        std::fprintf(stderr, "the two readers disagree\n");
        return 1;
    }

    std::printf("A library answer of %d products, %.1f MB:\n", count, (double)text.getNumBytesAsUTF8() / 1e6);
    report("framework reader (juce::JSON::parse)", runs, [&] { juce::JSON::parse(text, lenient); });
    report("framework reader with UTF-8 check (before)", runs,
           [&] { juce::JSON::parse(json::validUtf8(text), lenient); });
    report("strict reader (json::parse, simdjson)", runs, [&] { json::parse(text, strict); });

    const auto folder = File::createTempFile("json-bench");
    folder.createDirectory();
    const auto file = folder.getChildFile("library.json");
    var first, second;
    json::parse(text, first);
    json::parse(changed, second);
    LibraryCopy copy(file);
    copy.load();
    bool flip = false;
    std::printf("Keeping it in library.json (%d products):\n", count);
    report("a changed library (written)", runs,
           [&]
           {
               flip = !flip;
               copy.save((flip ? first : second)["products"]);
           });
    report("the same library (compared, not written)", runs, [&] { copy.save(second["products"]); });
    folder.deleteRecursively();
    return 0;
}
