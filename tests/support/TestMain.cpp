#include "core/Juce.h"

#include <gtest/gtest.h>

// A message manager without a display, so code that posts to the message thread can be tested.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
