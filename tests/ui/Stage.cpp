#include "Stage.h"

#include <cstdlib>
#include <dlfcn.h>

namespace lumaret::test
{
namespace
{
// The framework ignores X errors only in an application; this program is not one, and Xlib's own
// handler ends the process on the first harmless error (with no window manager, the framework sets
// window properties whose names were never registered).
void ignoreXErrors()
{
    using Handler = int (*)(void*, void*);
    if (void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
    {
        if (auto setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(xlib, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
        dlclose(xlib);
    }
}

/** How many times longer a wait may take before it gives up: three times under AddressSanitizer,
    which runs several times slower (beside other tests on two busy cores, over ten times). The
    limits are there to end a hang, not to time anything. */
constexpr int slowness()
{
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 3;
#endif
#endif
    return 1;
}
} // namespace

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0 ||
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;
    static const bool once = (ignoreXErrors(), true);
    return once;
}

bool Stage::focusSubject()
{
    if (!haveDisplay())
        return false;
    addToDesktop(0);
    setVisible(true);
    toFront(true);
    return runUntil(
        [this]
        {
            subject.grabKeyboardFocus();
            return subject.hasKeyboardFocus(true);
        });
}

::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (close(actual.getRed(), expected.getRed()) && close(actual.getGreen(), expected.getGreen()) &&
        close(actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString(false) << ", expected "
                                         << expected.toDisplayString(false) << " within " << tolerance;
}

juce::Colour blend(juce::Colour under, juce::Colour over)
{
    return under.overlaidWith(over);
}

juce::Colour brightest(const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = palette::background;
    const auto weight = [](juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (weight(image.getPixelAt(x, y)) > weight(best))
                best = image.getPixelAt(x, y);
    return best;
}

juce::Range<int> inkColumns(const juce::Image& image, juce::Rectangle<int> area)
{
    int first = -1, last = -1;
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt(x, y).withAlpha(1.0f) != palette::background)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

bool runUntil(const std::function<bool()>& condition, int ms)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)(ms * slowness());
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

bool anyPixel(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near(image.getPixelAt(x, y), colour, tolerance))
                return true;
    return false;
}
} // namespace lumaret::test
