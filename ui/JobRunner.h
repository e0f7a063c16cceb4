#pragma once

#include "core/TransferRate.h"
#include "flows/Session.h"
#include "ui/Background.h"
#include "ui/Library.h"

#include <functional>
#include <map>
#include <vector>

namespace lumaret
{
/** The window's work: refreshes, installs, uninstalls, roll-backs, checks, the kinds chosen and the
    manager's own update run on a pool of its own and write what they do into the library. It owns
    the pool, the downloads' rates, the refresh's timers and the installs' stop requests, and
    touches no component. Everything here is called on the message thread. */
class JobRunner : private juce::MultiTimer
{
public:
    /** Work on the session for the library; both must outlive it. Starts nothing by itself. */
    JobRunner(Session& session, Library& library);
    ~JobRunner() override;

    /** Starts a library refresh unless one runs or the library shows a preview. Offline, it is
        tried again by itself after a few seconds, then after growing pauses up to a minute; online,
        every onlinePauseMs (one small request), so that a server gone down shows within moments. */
    void refresh();
    /** The window came to the front: offline, the refresh is tried again at once. */
    void windowActivated();

    /** Starts installing the product's latest release, unless a job of it runs or the manager
        updates itself. */
    void install(const String& id);
    /** Asks the product's running install to stop (it does within moments, whatever the network
        does); the row says "Cancelling…" until it has. */
    void cancel(const String& id);
    /** Removes the product (the caller asked the user first). */
    void uninstall(const String& id);
    /** Puts the product's kept version back ("Roll back to …" / "Roll forward to …"), unless a job
        of it runs or nothing is kept. */
    void rollBack(const String& id);
    /** Checks the product's installation; its job then says what it found. */
    void checkInstallation(const String& id);
    /** Deletes the product's kept version (the caller asked the user first). */
    void removeKeptVersion(const String& id);
    /** Updates every product that has a newer release, in list order. */
    void updateAll();

    /** Chooses or unchooses a kind, then reads the settings into the library and tells `then` the
        result and, for a kind unchosen, the products that have it on this computer
        (flows::productsWithKind). */
    void chooseKind(const String& kind, bool chosen,
                    std::function<void(const Result&, const std::vector<ProductInfo>& withKind)> then);
    /** Removes the kind from these products (each without a running job shows an uninstall
        meanwhile), then refreshes. */
    void removeKind(const String& kind, const std::vector<ProductInfo>& products,
                    std::function<void(const Result&)> then);
    /** Reads the session's settings into the library. */
    void readFormats();

    /** Runs the manager's own update, its share done shown in the library; `finished` gets how it
        ended and marks the update's end there. */
    void updateManager(std::function<void(const Result&)> finished);
    /** The address of the manager's own package on the server, for downloading it by hand. */
    String managerDownloadAddress() const;

    /** Online, the refresh runs again by itself after this long, in ms. */
    static constexpr int onlinePauseMs = 90 * 1000;

    /** The pause after which the refresh runs again by itself, in ms: onlinePauseMs online, the
        growing pause offline, 0 while none is due (before the first refresh ends). */
    int retryPause() const;

    /** A refresh found files of ours damaged and kept, not told yet. */
    std::function<void(const std::vector<Session::DamagedFile>&)> onDamaged;
    /** An install of a product ended: done, failed, or cancelled when its stop was asked. */
    std::function<void(const String& id, const Outcome& outcome)> onInstallEnded;

    /** Stops every job of the session, drops what they post from now on and waits a moment for
        them; the destructor does it too. */
    void close();

private:
    void timerCallback(int timer) override;
    /** Calls on the message thread, while this runner is open. */
    void post(std::function<void(JobRunner&)> call);
    void refreshed(Snapshot result, std::map<String, flows::KeptVersionInfo> keptNow);
    void installProgress(const String& id, InstallStage stage, InstallBytes bytes);
    void installFinished(const String& id, const Outcome& outcome);
    void uninstallFinished(const String& id, const Result& result);
    /** Runs a job without stages (roll-back, check…) of the product on the pool. */
    void runOperation(const String& id, Job::Kind kind, std::function<Job(Session&)> work);
    /** Updates the downloads' speed and time left, so that a stall shows. */
    void showRates();
    /** Puts the product's receipt (or its absence) into the library at once. */
    void showOutcome(const String& id);

    Session& session;
    Library& library;
    bool refreshAgain = false;
    int retryPauseMs;
    std::map<String, TransferRate> rates;
    // Blocking work and the results it posts back.
    Background background{3};
};
} // namespace lumaret
