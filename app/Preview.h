#pragma once

#include "app/App.h"
#include "ui/MainView.h"

namespace lumaret
{
/** Renders one state of the main view off screen into a PNG (or, for the manager's update, a
    line of text) and quits. Every wait counts ticks of 100 ms on one shared counter. */
class App::Preview : private juce::Timer
{
public:
    /** A renderer of the view on the session, which must outlive it. */
    Preview(const juce::StringArray& tokens, Session& session);
    ~Preview() override;

private:
    void timerCallback() override;
    /** Whether to wait another tick: true while below the limit, counting this tick either way. */
    bool keepWaiting(int limit);
    void stage();
    void capture();
    void finish(const juce::String& text);
    /** Chooses the kinds a `formats KIND…` scenario names, in memory only, before the view
        exists; returns the session. */
    static Session& withFormats(const juce::StringArray& tokens, Session& session);
    /** The sample product of the guided setup's previews, installed or not. */
    static ProductInfo sampleProduct(bool installed);
    juce::File output() const;

    juce::StringArray args;
    MainView view;
    int waitTicks = 0;
    bool started = false;
};
} // namespace lumaret
