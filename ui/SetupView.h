#pragma once

#include "ui/MainView.h"

#include <vector>

namespace lumaret
{
/** The guided setup overlay for one product: an install step that follows the product's job in
    the main view, then a ready step with the ways to use what was installed.

    It owns no catalogue data: the product, its release and its job are read from the main view on
    every update and paint. Entrances ease in over a 60 Hz timer that runs only while something on
    the overlay moves, or while a finished install waits to move on to the ready step. */
class SetupView : public juce::Component, private juce::Timer
{
public:
    enum class Step
    {
        install = 1,
        ready = 2
    };

    /** One checklist row; `stage` is 0 for the download, 1 for the verify and 2 for a component. */
    struct Line
    {
        String label;
        String detail;
        int stage = 0;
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

    const ProductInfo* product() const;
    const Job* job() const;

    /** The entrance easing for something that starts `delay` seconds into the step, 0 to 1. */
    float appear(float delay) const;
    /** -1 idle, 0 downloading, 1 checking, 2 installing, 3 complete. */
    int currentStage() const;
    std::vector<Line> installLines() const;
    /** The installed standalone app, or an empty file. */
    File installedApp() const;
    /** The first installed plug-in, or an empty file. */
    File installedPlugin() const;

    void layoutButtons();
    void onPrimary();
    void onSecondary();

    /** Whether anything on the overlay is moving right now. */
    bool animating() const;
    using juce::Timer::isTimerRunning;

    void paint(juce::Graphics& g) override;
    void resized() override;

    MainView& view;
    Step step = Step::install;
    double stepStartedAt = 0.0;
    double finishedAt = 0.0;
    float railPosition = 0.0f;
    String productId;
    String note;
    bool noteIsError = false;
    bool finished = false;
    PressButton primary;
    PressButton secondary;
    PressButton openApp;
    PressButton reveal;
    juce::Rectangle<int> ownCard;
    juce::Rectangle<int> dawCard;

private:
    void timerCallback() override;
    /** Starts the timer unless it runs or the overlay is frozen for a preview. */
    void keepMoving();
    bool waitingForReady() const;
    /** The number of checklist lines, without working out their texts. */
    int lineCount() const;

    void paintRail(juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintInstallStep(juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintReadyStep(juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintCard(juce::Graphics& g, juce::Rectangle<int> card, float delay, const String& title,
                   const String& text);

    // Whether the last tick drew a moving picture: the tick after the last movement draws the
    // settled one before the timer stops.
    bool moved = false;
    // Set by a preview: the picture stays as it is.
    bool frozen = false;
    // The checklist's folder of each component of the release, as of the last update.
    StringArray folders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SetupView)
};
} // namespace lumaret
