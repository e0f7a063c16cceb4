#pragma once

#include "core/Api.h"
#include "core/Store.h"

namespace lumaret
{
/** The shared state of one running manager: the server client, the receipts and their lock. */
struct Session
{
    Api api;
    Store store;
    juce::CriticalSection lock;

    Session(const String& baseAddress, const File& stateFile);
};
} // namespace lumaret
