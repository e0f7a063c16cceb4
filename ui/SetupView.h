#pragma once

#include "core/Catalogue.h"
#include "core/Clock.h"
#include "ui/Job.h"
#include "ui/LumaretLook.h"
#include "ui/PressButton.h"
#include "ui/Reach.h"
#include "ui/ReadOut.h"
#include "ui/SetupPainter.h"

#include <functional>
#include <optional>
#include <vector>

namespace lumaret
{
/** The guided setup overlay for one product: an install step that follows the product's job, then
    a ready step with the ways to use what was installed.

    It draws what its owner last showed it (the product, its job, whether the server was reached)
    and tells the owner what the user did through the callbacks; it knows nothing of the view
    around it. This file holds the steps' logic; SetupPainter draws them and SetupLayout says where.
    Entrances ease in over a 60 Hz timer that runs only while something on the overlay moves, or
    while a finished install waits to move on to the ready step. */
class SetupView : public juce::Component, private juce::Timer
{
public:
    enum class Step
    {
        install = 1,
        ready = 2
    };

    /** One checklist row (see SetupLine). */
    using Line = SetupLine;

    SetupView(const String& productId, LumaretLook& look);
    ~SetupView() override;

    /** Shows the product (nullptr while the list doesn't hold it), its job (or none) and whether
        the last refresh reached the server; recomputes buttons and note, lays out and repaints. */
    void show(const ProductInfo* product, const Job* job, Reach reach);

    void goTo(Step next);
    /** Recomputes buttons and note from what was last shown, lays out and repaints. */
    void update();
    /** The owner reports the end of an install job of any product. */
    void installFinished(const String& id, const Outcome& outcome);
    /** Freezes the overlay at step 1 (install) or 2 (ready) with this note, for a rendered preview. */
    void previewStep(int stepNumber, const String& message, bool isError);

    /** The user asked to install the product (again). */
    std::function<void()> onInstall;
    /** The user asked to stop the running install. */
    std::function<void()> onCancel;
    /** The user is done with the overlay. */
    std::function<void()> onClose;

    const ProductInfo* product() const { return shownProduct ? &*shownProduct : nullptr; }
    const Job* job() const { return shownJob ? &*shownJob : nullptr; }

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
    /** Later, or Cancel while the install runs; the second click of a double click less than
        cancelGuardMs after Cancel took Later's place is ignored: it was meant for Install. */
    void onSecondary();
    static constexpr double cancelGuardMs = 500.0;
    /** The clock that guard reads; tests turn it by hand. */
    Clock clock = steadyMilliseconds;

    /** Whether anything on the overlay is moving right now. */
    bool animating() const;
    using juce::Timer::isTimerRunning;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The painted parts as a screen reader reads them: the rail, the heading, the checklist's
        lines (their state as value), the note and the ready step's cards. */
    std::vector<const ReadOut*> readOuts() const;
    /** A group named "Guided setup for <name>". */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const String productId;
    Step step = Step::install;
    double stepStartedAt = 0.0;
    double finishedAt = 0.0;
    float railPosition = 0.0f;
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
    /** The release's notes, trimmed; nothing without a release. */
    String notes() const;
    /** The number of checklist lines, without working out their texts. */
    int lineCount() const;
    /** Brings the read-outs in line with what the step paints, and places them over it. */
    void updateReadOuts();

    LumaretLook& look;
    std::optional<ProductInfo> shownProduct;
    std::optional<Job> shownJob;
    Reach reach = Reach::online;
    // Whether the last tick drew a moving picture: the tick after the last movement draws the
    // settled one before the timer stops.
    bool moved = false;
    // Set by a preview: the picture stays as it is.
    bool frozen = false;
    // The checklist's folder of each component of the release, and the parts they were asked for
    // ("type/source" each).
    StringArray folders;
    StringArray foldersFor;
    ReadOut rail;
    ReadOut heading{juce::AccessibilityRole::label};
    juce::OwnedArray<ReadOut> lineReadOuts;
    ReadOut noteReadOut;
    ReadOut ownCardReadOut{juce::AccessibilityRole::group};
    ReadOut dawCardReadOut{juce::AccessibilityRole::group};
    // Whether the second button stops a running install, and since when.
    bool secondaryCancels = false;
    double cancelOfferedAt = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SetupView)
};
} // namespace lumaret
