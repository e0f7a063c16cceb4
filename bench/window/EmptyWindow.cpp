// An application that opens one empty window of the manager's size and does nothing else: what
// the framework alone costs in memory and idle CPU, next to the manager's own figures.
#include "core/Juce.h"

namespace
{
class EmptyWindow : public juce::DocumentWindow
{
public:
    EmptyWindow()
        : DocumentWindow("Empty", juce::Colours::black,
                         DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar(true);
        setContentOwned(new juce::Component(), false);
        centreWithSize(680, 560);
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class EmptyApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Lumaret empty window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            setApplicationReturnValue(1);
            quit();
            return;
        }
        window = std::make_unique<EmptyWindow>();
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION(EmptyApp)
