#pragma once

#include "ui/MainView.h"

namespace lumaret
{
/** The guided setup overlay for one product: an install step that follows the product's job in
    the main view, then a ready step with the ways to use what was installed. */
class SetupView : public juce::Component, private juce::Timer
{
public:
    enum class Step
    {
        install = 1,
        ready = 2
    };

    explicit SetupView(MainView& owner);
    ~SetupView() override;

    void goTo(Step next);
    /** Recomputes buttons and note from the main view's records, lays out and repaints. */
    void update();
    /** The main view reports the end of an install job of any product. */
    void installFinished(const String& id, const Result& result, bool cancelled);
    /** Freezes the overlay in a state for a rendered preview. */
    void previewStep(int stepNumber, const String& id, const String& message, bool isError);

    MainView& view;
    Step step = Step::install;
    String productId;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SetupView)
};
} // namespace lumaret
