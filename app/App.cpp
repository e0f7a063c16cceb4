/*
 * Picks a start mode from the first command line token: apply a plan file and quit, render a
 * preview, or run as the manager with its window. The preview and the window work on a session
 * that is created before them and torn down after them. Only the manager start repairs interrupted
 * plans and may listen for later starts, which then just bring its window forward.
 */
#include "app/App.h"

#include "app/InstanceChannel.h"
#include "app/MainWindow.h"
#include "app/Preview.h"
#include "core/BuildVersion.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "flows/Session.h"
#include "installer/PlanApplication.h"
#include "installer/PlanJournal.h"

#include <iostream>

namespace lumaret
{
App::App() = default;

App::~App()
{
    // The views refer to the session, so they go first; once shutdown() has run, these pointers
    // are already null.
    mainWindow.reset();
    preview.reset();
    session.reset();
}

std::unique_ptr<Session> App::openSession()
{
    return std::make_unique<Session>(platform::apiBaseUrl(),
                                     platform::dataDirectory().getChildFile("state.json"));
}

const juce::String App::getApplicationName()
{
    return "Lumaret";
}
const juce::String App::getApplicationVersion()
{
    return managerVersion();
}

bool App::allowsSecondInstance(const juce::String& commandLine)
{
    // The flag counts anywhere in the text here, while initialise() chooses the mode from the
    // first token alone.
    return commandLine.contains(helperFlag) || commandLine.contains(previewFlag);
}

bool App::moreThanOneInstanceAllowed()
{
    return allowsSecondInstance(getCommandLineParameters());
}

void App::initialise(const juce::String& commandLine)
{
    // Quoted parts stay one token and keep their quotes, hence the unquoted() on paths below. A
    // missing token reads as an empty string, so an empty command line falls through to the
    // manager start.
    const auto tokens = juce::StringArray::fromTokens(commandLine, true);

    if (tokens[0] == helperFlag)
    {
        log::info(String("Lumaret ") + managerVersion() + " started in helper mode for " +
                  tokens[1].unquoted());
        const auto status = Installer::applyPlanFile(juce::File(tokens[1].unquoted()));
        log::info("Helper mode ended with status " + String(status));
        setApplicationReturnValue(status);
        // quit() only asks the message loop to end, so the return is what keeps the helper from
        // going on to open a window.
        quit();
        return;
    }

    if (tokens[0] == previewFlag)
    {
        log::info(String("Lumaret ") + managerVersion() +
                  " started as preview renderer: " + tokens.joinIntoString(" ", 1));
        session = openSession();
        preview = std::make_unique<Preview>(tokens, *session);
        return;
    }

    // Without a display the framework would crash when asked for a window.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Lumaret needs a graphical display to open its window (is DISPLAY set?)." << std::endl;
        setApplicationReturnValue(1);
        quit();
        return;
    }

    // A manager or helper that died half-way through a plan left the only copies of what it
    // displaced in its backup folder: put them back before anything else looks at the disk.
    log::info(String("Lumaret ") + managerVersion() + " started (" + platform::name() + ", " +
              platform::arch() + "), data folder " + platform::dataDirectory().getFullPathName());
    Installer::recoverInterruptedPlans();

    session = openSession();
    mainWindow = std::make_unique<MainWindow>(*session);
    // A command line with a flag after the first token gets here without having tried a hand-over;
    // a listener would then unlink the socket of a manager already running.
    if (!allowsSecondInstance(getCommandLineParameters()))
        instanceListener = std::make_unique<InstanceListener>([this](const juce::String& otherCommandLine)
                                                              { anotherInstanceStarted(otherCommandLine); });
}

void App::shutdown()
{
    log::info(String("Lumaret ") + managerVersion() + " quitting");
    // The views stop their work and wait for it: how long that took tells a slow quit.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The listener goes first, so that no new hand-over is accepted while the window is being
    // destroyed.
    instanceListener.reset();
    preview.reset();
    mainWindow.reset();
    session.reset();
    log::info("Lumaret quit; its work ended in " +
              String((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 2) + " s");
}

void App::anotherInstanceStarted(const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront(true);
}
} // namespace lumaret
