#pragma once

#include "core/Juce.h"

#include <initializer_list>

namespace lumaret
{
/** A sentence for the customer made below the interface: why an install or an update failed, what
    an installation check found. Its English form, with {0}, {1} … for what is filled in, is what
    the log keeps and what the interface finds it by to say it in the customer's language
    (ui/ReasonText.h); each layer lists its reasons in its Reasons.h. */
struct Reason
{
    const char* english;
    /** The placeholders that are numbers, one bit each ({0} is bit 0), written as the interface's
        language writes numbers ("12.3" is "12,3" in German). */
    unsigned numbers = 0;
};

/** The reason in English, with args in place of {0}, {1} …. */
String say(const Reason& reason, std::initializer_list<String> args = {});
} // namespace lumaret
