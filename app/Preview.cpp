#include "app/Preview.h"

namespace lumaret
{
// The renderer arrives with the interface; until then the mode quits at once.
App::Preview::Preview(const juce::StringArray& arguments) : tokens(arguments)
{
    startTimer(100);
}

App::Preview::~Preview()
{
    stopTimer();
}

void App::Preview::timerCallback()
{
    stopTimer();
    juce::JUCEApplicationBase::quit();
}
} // namespace lumaret
