#include "ui/SetupView.h"

namespace lumaret
{
// The overlay's content arrives with the guided setup; until then it is an empty, working frame.
SetupView::SetupView(MainView& owner) : view(owner)
{
    goTo(Step::install);
}

SetupView::~SetupView()
{
    stopTimer();
}

void SetupView::goTo(Step next)
{
    step = next;
    update();
}

void SetupView::update()
{
    repaint();
}

void SetupView::installFinished(const String&, const Result&, bool)
{
    update();
}

void SetupView::previewStep(int stepNumber, const String& id, const String&, bool)
{
    productId = id;
    goTo(stepNumber == 2 ? Step::ready : Step::install);
}

void SetupView::timerCallback() {}
} // namespace lumaret
