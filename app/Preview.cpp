/*
 * Drives the main view without a window from a repeating timer, then writes a picture or a line of
 * text and quits. Ticks return early while the library loads or a job runs; the one that finds
 * nothing left to wait for stages the requested state and captures it. The tokens are the flag,
 * the output file, the scenario and its arguments, and blanking the scenario makes the staging
 * step leave the view as it is.
 */
#include "app/Preview.h"

#include "ui/ProductText.h"

namespace lumaret
{
namespace
{
// The renderer has no screen to ask on: a question is left unanswered, as if dismissed.
class NoQuestions : public Prompter
{
public:
    void ask(juce::Component&, const Question&, std::function<void(Answer)>) override {}
};
} // namespace

App::Preview::Preview(const juce::StringArray& tokens, Session& session)
    : args(tokens), view(withFormats(tokens, session))
{
    view.setPrompter(std::make_unique<NoQuestions>());
    startTimer(100);
}

Session& App::Preview::withFormats(const juce::StringArray& tokens, Session& session)
{
    // With --render-preview out.png formats vst3 au, dropping the first three tokens leaves vst3
    // and au.
    if (tokens[2] == "formats")
    {
        juce::StringArray kinds(tokens);
        kinds.removeRange(0, 3);
        session.chooseOnly(kinds);
    }
    return session;
}

App::Preview::~Preview()
{
    stopTimer();
}

bool App::Preview::keepWaiting(int limit)
{
    // A limit of 99 grants 99 ticks, counts 0 to 98, or just under 10 s. Later waits go on from
    // the same count, so 2999 bounds the total at about 300 s, not a single wait.
    return waitTicks++ < limit;
}

juce::File App::Preview::output() const
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(args[1].unquoted());
}

void App::Preview::timerCallback()
{
    // Past the limit the run goes on with whatever the library holds, so a server that never
    // answers cannot hold it here.
    if ((!view.library().loaded() || view.library().refreshing()) && keepWaiting(99))
        return;

    // A copy, so clearing args[2] below does not change which branch runs in this tick; stage()
    // reads the token afresh.
    const auto scenario = args[2];
    if (scenario == "selfupdate")
    {
        if (!started)
        {
            if (view.library().snapshot().updateVersion.isEmpty())
                return finish("no update offered");
            view.selfUpdate().start();
            started = true;
            return;
        }
        if (view.library().selfUpdating() && keepWaiting(2999))
            return;
        const auto& problem = view.library().updateProblem();
        return finish(problem.isNotEmpty() ? problem : juce::String("updated"));
    }

    if (scenario == "formats")
        // The kinds were chosen before the view loaded: the capture shows the list by them.
        args.set(2, {});

    if (scenario == "rollback" || scenario == "check")
    {
        // The job starts in one tick and is watched from the next on; the flag keeps it from being
        // launched again.
        if (!started)
        {
            if (scenario == "rollback")
                view.work().rollBack(args[3]);
            else
                view.work().checkInstallation(args[3]);
            started = true;
            return;
        }
        if ((view.library().anyJobRunning() || view.library().refreshing()) && keepWaiting(2999))
            return;
        // The capture shows the product's row as the job left it.
        view.productList().scrollToProduct(args[3]);
        args.set(2, {});
    }

    if (scenario == "install")
    {
        if (!started)
        {
            view.work().install(args[3]);
            started = true;
            return;
        }
        if ((view.library().anyJobRunning() || view.library().refreshing()) && keepWaiting(2999))
            return;
        // The capture shows the view as the install left it, with nothing staged.
        args.set(2, {});
    }

    // Stopped first, since quit() returns before the message loop ends and another tick could
    // capture again.
    stopTimer();
    stage();
    capture();
}

void App::Preview::stage()
{
    const auto scenario = args[2];
    if (scenario == "setup")
    {
        const int step = args[3].getIntValue();
        const auto message = args[5].unquoted();
        const bool isError = args[6] == "error";
        // A running stage shows that job; without one, step 1's error is the failure of the last.
        auto job = text::jobNamed(args[7].unquoted());
        // Without a fraction token the named job gets -1.0, not the 0.0 that an empty string would
        // read as.
        if (job)
            job->fraction = args[8].isEmpty() ? -1.0 : args[8].getDoubleValue();
        else if (step == 1 && isError)
            job = Job::failed(message);
        view.previewSetup(step, sampleProduct(args[9] == "installed"), job, message, isError);
    }
    else if (scenario.isNotEmpty())
    {
        // An unknown word stages a record that isn't running, as a finished or failed job is.
        auto job = text::jobNamed(args[3].unquoted()).value_or(Job{});
        job.fraction = args[4].getDoubleValue();
        job.error = args[5].unquoted();
        if (!job.running() && job.error.isNotEmpty())
            job.state = Job::State::failed;
        view.previewJob(scenario, job);
    }
}

ProductInfo App::Preview::sampleProduct(bool installed)
{
    ProductInfo sample;
    sample.id = "tonalith";
    sample.name = "Tonalith";
    sample.latest.version = "1.0.0";
    sample.latest.size = 29791962;
    lumaret::Component plugin, app;
    plugin.type = "vst3";
    plugin.source = "Tonalith.vst3";
    app.type = "app";
    app.source = "Tonalith.app";
    sample.latest.components = {plugin, app};
    sample.installedVersion = installed ? "1.0.0" : "";
    return sample;
}

void App::Preview::capture()
{
    const auto image = view.createComponentSnapshot(view.getLocalBounds(), true, 2.0f);
    const auto file = output();
    // An empty name would resolve to the working folder itself, so it is ruled out before anything
    // is deleted. The old file has to go because the stream would append to it.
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
