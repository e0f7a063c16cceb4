// One main view against a catalogue server, measured the way a customer meets it: the time from
// start to the first picture of the list (and the processor time all its threads took to it, which
// a busy machine disturbs less), the peak memory then, what one keystroke in the search
// field costs up to the repainted list, and what one step of scrolling costs and remakes.
//
//   list_bench <server address> <state file>
//
// Prints one line of key=value figures. It uses only what the view offers its tests, so that it
// measures any version of the list alike.
#include "ui/MainView.h"
#include "ui/ProductRow.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>

namespace
{
using namespace lumaret;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The process's peak resident memory so far, in MB.
double peakMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}

// The processor time of all the process's threads so far, user and system, in ms.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return (double)t.tv_sec * 1000.0 + (double)t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void runUntil(const std::function<bool()>& done)
{
    const auto until = nowMs() + 60000.0;
    while (!done() && nowMs() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
} // namespace

int main(int argc, char** argv)
{
    const auto started = nowMs();
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: list_bench <server address> <state file>\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    Session session(String::fromUTF8(argv[1]), File(String::fromUTF8(argv[2])));
    const auto opened = nowMs();
    auto view = std::make_unique<MainView>(session);
    runUntil([&] { return view->library().loaded() && !view->library().refreshing(); });
    const auto loaded = nowMs();
    auto picture = view->createComponentSnapshot(view->getLocalBounds());
    const auto firstPicture = nowMs() - started;
    const auto firstPictureCpu = cpuMs();
    const auto refreshMs = loaded - opened, paintMs = nowMs() - loaded;
    const auto peak = peakMb();
    const auto products = view->library().products().size();

    // Keystrokes: "s", "sa", … "sample 1", and back, each up to the repainted view.
    std::vector<double> keys;
    const String typed = "sample 1";
    StringArray texts;
    for (int i = 1; i <= typed.length(); ++i)
        texts.add(typed.substring(0, i));
    for (int i = typed.length() - 1; i >= 0; --i)
        texts.add(typed.substring(0, i));
    for (auto& text : texts)
    {
        const auto t0 = nowMs();
        view->header().search.setText(text, false);
        view->header().search.onTextChange();
        picture = view->createComponentSnapshot(view->getLocalBounds());
        keys.push_back(nowMs() - t0);
    }

    // Scrolling: 60 steps of 40 pixels down from the top, each up to the repainted view.
    std::vector<double> steps;
    double remade = 0.0;
    size_t rowComponents = 0;
    const auto& rows = view->productRows();
    auto* list = rows.empty() ? nullptr : rows[0]->findParentComponentOfClass<juce::Viewport>();
    for (int i = 1; list != nullptr && i <= 60; ++i)
    {
        std::map<juce::Component*, String> shownBefore;
        for (auto* r : view->productRows())
            shownBefore[r] = r->id;
        const auto t0 = nowMs();
        list->setViewPosition(0, i * 40);
        picture = view->createComponentSnapshot(view->getLocalBounds());
        steps.push_back(nowMs() - t0);
        // A row counts as remade when it is new or shows another product than before.
        for (auto* r : view->productRows())
        {
            const auto found = shownBefore.find(r);
            if (found == shownBefore.end() || found->second != r->id)
                remade += 1.0;
        }
        rowComponents = std::max(rowComponents, (size_t)view->productRows().size());
    }

    std::printf("products=%zu first_picture_ms=%.0f first_picture_cpu_ms=%.0f refresh_ms=%.0f "
                "list_and_paint_ms=%.1f peak_mb=%.1f "
                "key_median_ms=%.2f key_max_ms=%.2f "
                "scroll_median_ms=%.2f scroll_max_ms=%.2f rows_remade_per_step=%.2f row_components=%zu\n",
                products, firstPicture, firstPictureCpu, refreshMs, paintMs, peak, median(keys),
                *std::max_element(keys.begin(), keys.end()), median(steps),
                steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()),
                steps.empty() ? 0.0 : remade / (double)steps.size(), rowComponents);
    view.reset();
    return 0;
}
