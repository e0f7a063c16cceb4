#include "app/MainWindow.h"

namespace lumaret
{
namespace
{
const juce::Colour background(0xff000000);

// Stands in for the main view until the interface exists: its size and its black.
class PlaceholderView : public juce::Component
{
public:
    PlaceholderView()
    {
        setOpaque(true);
        setSize(680, 560);
    }
    void paint(juce::Graphics& g) override { g.fillAll(background); }
};
} // namespace

MainWindow::MainWindow()
    : DocumentWindow("Lumaret", background, DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                     true)
{
    setUsingNativeTitleBar(true);
    setContentOwned(new PlaceholderView(), true);
    setResizable(true, false);
    setResizeLimits(560, 500, 1000, 1200);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace lumaret
