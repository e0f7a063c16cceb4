#include "app/MainWindow.h"

#include "ui/MainView.h"
#include "ui/Palette.h"

namespace lumaret
{
MainWindow::MainWindow(Session& session)
    : DocumentWindow("Lumaret", palette::background,
                     DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar(true);
    setContentOwned(new MainView(session), true);
    setResizable(true, false);
    setResizeLimits(560, 500, 1000, 1200);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

void MainWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    if (isActiveWindow())
        if (auto* view = dynamic_cast<MainView*>(getContentComponent()))
            view->work().windowActivated();
}

void MainWindow::focusGained(FocusChangeType)
{
    // Tab moves on only from a component inside the window: held by the frame (as the window first
    // comes to the front, or back after an alert), the keys would reach nothing until a click.
    if (auto* view = dynamic_cast<MainView*>(getContentComponent()))
        view->takeFocusBack();
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace lumaret
