/*
 * Drives the manager's own update from the request to its outcome. start checks that an update can
 * run and gives the work to the runner, whose result comes back to finished. Success arranges the
 * relaunch and asks the application to quit; a refusal or failure is recorded in the library and
 * leads to an offer to download instead, from which a retry goes through start again.
 */
#include "ui/SelfUpdateFlow.h"

#include "core/Log.h"
#include "selfupdate/SelfUpdate.h"
#include "ui/Launch.h"
#include "ui/ProductText.h"
#include "ui/WindowText.h"

namespace lumaret
{
SelfUpdateFlow::SelfUpdateFlow(Library& l, JobRunner& r, Questions& q) : library(l), runner(r), questions(q)
{
}

void SelfUpdateFlow::start()
{
    // A retry passes here too, as a job may have started or the offered version gone while the
    // question was open.
    if (library.selfUpdating() || library.snapshot().updateVersion.isEmpty() || library.anyJobRunning())
        return;

    const auto reason = selfupdate::whyNot();
    if (reason.isNotEmpty())
    {
        log::warning("Self-update to " + library.snapshot().updateVersion + " refused: " + reason);
        library.setUpdateProblem(reason);
        offerDownload(text::selfUpdateBlockedTitle(), text::selfUpdateBlockedMessage(reason), false);
        return;
    }
    runner.updateManager([this](const Result& result) { finished(result); });
}

void SelfUpdateFlow::finished(const Result& result)
{
    if (result.wasOk())
    {
        library.setSelfUpdate(false, library.selfUpdateProgress());
        selfupdate::relaunchAfterExit();
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        return;
    }
    {
        const Library::Batch batch(library);
        library.setSelfUpdate(false, library.selfUpdateProgress());
        library.setUpdateProblem(selfupdate::isCancellation(result) ? String("cancelled")
                                                                    : result.getErrorMessage());
    }
    // The library was given the untranslated message; only the question shows it in the
    // interface's language.
    offerDownload(text::selfUpdateFailedTitle(), text::fromBelow(result.getErrorMessage()), true);
}

void SelfUpdateFlow::offerDownload(const String& title, const String& message, bool offerRetry)
{
    // The address is read when the question is asked, not when it is answered. Without a retry the
    // third text is empty, which leaves that button out.
    questions.ask({title, message, text::buttonText(text::Button::download),
                   text::buttonText(text::Button::notNow),
                   offerRetry ? text::buttonText(text::Button::tryAgain) : String(), false},
                  [this, address = runner.managerDownloadAddress()](Answer answer)
                  {
                      if (answer == Answer::confirm)
                          launch::openAddress(address);
                      else if (answer == Answer::other)
                          start();
                  });
}
} // namespace lumaret
