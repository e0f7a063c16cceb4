#include "app/Preview.h"

namespace lumaret
{
namespace
{
// The renderer has no screen to ask on: a question is left unanswered, as if dismissed.
class NoQuestions : public Prompter
{
public:
    void ask(juce::Component&, const Question&, std::function<void(bool)>) override {}
};
} // namespace

App::Preview::Preview(const juce::StringArray& tokens) : args(tokens)
{
    view.setPrompter(std::make_unique<NoQuestions>());
    startTimer(100);
}

App::Preview::~Preview()
{
    stopTimer();
}

bool App::Preview::keepWaiting(int limit)
{
    return waitTicks++ < limit;
}

bool App::Preview::anyJobRunning() const
{
    for (auto& [id, job] : view.jobs)
        if (job.running)
            return true;
    return false;
}

juce::File App::Preview::output() const
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(args[1].unquoted());
}

void App::Preview::timerCallback()
{
    if ((!view.loaded || view.refreshing) && keepWaiting(99))
        return;

    const auto scenario = args[2];
    if (scenario == "selfupdate")
    {
        if (!started)
        {
            if (view.snapshot.updateVersion.isEmpty())
                return finish("no update offered");
            view.updateLumaret();
            started = true;
            return;
        }
        if (view.selfUpdating && keepWaiting(2999))
            return;
        return finish(view.updateProblem.isNotEmpty() ? view.updateProblem : juce::String("updated"));
    }

    if (scenario == "install")
    {
        if (!started)
        {
            view.install(args[3]);
            started = true;
            return;
        }
        if ((anyJobRunning() || view.refreshing) && keepWaiting(2999))
            return;
        // The capture shows the view as the install left it, with nothing staged.
        args.set(2, {});
    }

    stopTimer();
    stage();
    capture();
}

void App::Preview::stage()
{
    const auto scenario = args[2];
    if (scenario == "setup")
        view.previewSetup(args[3].getIntValue(), args[5].unquoted(), args[6] == "error",
                          installStageNamed(args[7].unquoted()),
                          args[8].isEmpty() ? -1.0 : args[8].getDoubleValue(), args[9] == "installed");
    else if (scenario.isNotEmpty())
        view.previewJob(scenario, installStageNamed(args[3].unquoted()), args[4].getDoubleValue(),
                        args[5].unquoted());
}

void App::Preview::capture()
{
    const auto image = view.createComponentSnapshot(view.getLocalBounds(), true, 2.0f);
    const auto file = output();
    if (args[1].unquoted().isNotEmpty() && file.deleteFile())
    {
        juce::FileOutputStream stream(file, 16384);
        if (stream.openedOk())
            juce::PNGImageFormat().writeImageToStream(image, stream);
    }
    juce::JUCEApplicationBase::quit();
}

void App::Preview::finish(const juce::String& text)
{
    stopTimer();
    if (args[1].unquoted().isNotEmpty())
        output().replaceWithText(text, false, false, "\r\n");
    juce::JUCEApplicationBase::quit();
}
} // namespace lumaret
