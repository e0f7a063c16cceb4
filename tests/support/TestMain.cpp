#include "core/Juce.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace
{
/** The framework opens the X libraries at run time and closes them at exit, after which what they
    allocated looks leaked to a sanitizer build's leak check. Opened here for good, they stay. */
void keepTheXLibrariesLoaded()
{
    for (const auto* name : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                             "libXrender.so.1", "libXrandr.so.2"})
        dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

/** The tests read the interface's English words whatever language the machine prefers; a test of
    another language asks for it (and the programs it starts inherit the English). */
void speakEnglish()
{
    if (std::getenv("LUMARET_LANGUAGE") == nullptr)
        setenv("LUMARET_LANGUAGE", "en", 1);
}
} // namespace

// A message manager without a display, so code that posts to the message thread can be tested.
int main(int argc, char** argv)
{
    speakEnglish();
    keepTheXLibrariesLoaded();
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
