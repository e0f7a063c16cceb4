#include "core/Juce.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** ctest gives the tests that open a window a virtual display of their own and names the file
    that holds its number (tests/support/virtual-display). */
void useTheVirtualDisplay()
{
    const char* file = std::getenv("LUMARET_TEST_DISPLAY_FILE");
    if (file == nullptr)
        return;
    const auto display = juce::File(juce::String::fromUTF8(file)).loadFileAsString().trim();
    if (display.isNotEmpty())
        setenv("DISPLAY", display.toRawUTF8(), 1);
}
} // namespace

// A message manager without a display, so code that posts to the message thread can be tested.
int main(int argc, char** argv)
{
    useTheVirtualDisplay();
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
