#pragma once

#include "core/Juce.h"

namespace lumaret::search
{
/** The text as a search compares it: lower case, Latin letters without their accents
    ("Ünïcödé" and "unicode" fold alike). */
juce::String fold(const juce::String& text);
} // namespace lumaret::search
