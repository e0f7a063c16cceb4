#pragma once

#include "core/Juce.h"

#include <memory>

namespace lumaret
{
class MainWindow;
class InstanceListener;
struct Session;

/** The application object: chooses the start mode and owns what that mode creates. */
class App : public juce::JUCEApplication
{
public:
    class Preview;

    App();
    ~App() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;

    /** The single-instance rule: helper and preview processes may run beside the manager. */
    static bool allowsSecondInstance(const juce::String& commandLine);

    static constexpr const char* helperFlag = "--apply-plan";
    static constexpr const char* previewFlag = "--render-preview";

private:
    /** The session on the data folder and the server in effect, for the window or the preview. */
    static std::unique_ptr<Session> openSession();

    // Declared first, so that it outlives the views that work on it.
    std::unique_ptr<Session> session;
    std::unique_ptr<Preview> preview;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<InstanceListener> instanceListener;
};
} // namespace lumaret
