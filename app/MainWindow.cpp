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

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace lumaret
