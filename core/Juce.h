#pragma once

// The framework modules the manager uses; also the precompiled header of our own code. Graphics
// and windows only where the target links them (the interface and what runs or tests it): the
// layers below, the tools and the server are built without them.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_cryptography/juce_cryptography.h>
#if JUCE_MODULE_AVAILABLE_juce_gui_basics
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#endif

// The framework types our own code uses unqualified.
namespace lumaret
{
using juce::File;
using juce::int64;
using juce::Result;
using juce::String;
using juce::StringArray;
using juce::var;
} // namespace lumaret
