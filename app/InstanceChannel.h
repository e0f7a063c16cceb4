#pragma once

#include "core/Juce.h"

#include <functional>

namespace lumaret
{
/** Hands a second start of the manager over to the running one. The framework's own
    single-instance lock on Linux only makes the second process exit, so the running manager
    listens on a socket in the user's private runtime folder instead. */
namespace instance
{
juce::File socketPath();

/** True when a running manager took the command line (it then comes to the front). */
bool handOver(const juce::String& commandLine);
} // namespace instance

class InstanceListener : private juce::Thread
{
public:
    /** Calls onCommandLine on the message thread for every accepted hand-over. */
    explicit InstanceListener(std::function<void(const juce::String&)> onCommandLine);
    ~InstanceListener() override;

    bool isListening() const { return listening >= 0; }

private:
    void run() override;

    std::function<void(const juce::String&)> callback;
    int listening = -1;
    juce::File path;
};
} // namespace lumaret
