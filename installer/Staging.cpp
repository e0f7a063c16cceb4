#include "installer/Staging.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "core/ProgressPace.h"
#include "core/RunTool.h"
#include "core/Sha256.h"
#include "installer/DiskSpace.h"
#include "installer/KeptVersion.h"
#include "installer/PartialDownload.h"
#include "installer/PlanApplication.h"
#include "installer/StagingChecks.h"
#include "installer/WorkFolder.h"

namespace lumaret
{
namespace
{
/** Removes an install's work folder, with everything in it, on every way out, unless its plan
    left something there for later. */
class ScopedWorkFolder
{
public:
    explicit ScopedWorkFolder(const File& f) : folder(f) {}
    ~ScopedWorkFolder() { Installer::settleWorkFolder(folder); }
    ScopedWorkFolder(const ScopedWorkFolder&) = delete;
    ScopedWorkFolder& operator=(const ScopedWorkFolder&) = delete;

    const File folder;
};

Installer::Outcome failed(const String& message)
{
    Installer::Outcome outcome;
    outcome.result = Result::fail(message);
    return outcome;
}

const String cancelled = "Cancelled.";

// What a transfer brought, told apart from what an earlier try left: a continued download's
// figures are the bytes that came over the network, not the size of the file.
void logTransfer(const String& name, const Api::Download& downloaded, int64 kept, int64 onDisk,
                 double seconds)
{
    const auto continued = downloaded.resumed ? kept : 0;
    const auto received = juce::jmax<int64>(0, onDisk - continued);
    auto line = name + (downloaded.result.wasOk() ? ": downloaded " : ": download stopped after ") +
                log::bytes(received) + " in " + String(seconds, 2) + " s (" + log::speed(received, seconds) +
                ")";
    if (continued > 0)
        line << ", continuing " << log::bytes(continued)
             << " kept from an earlier try: " << log::bytes(onDisk) << " in all";
    else if (kept > 0)
        line << "; the " << log::bytes(kept) << " kept from an earlier try couldn't be continued";
    log::info(line);
}

// The unpacked package must fit beside the work area, and each component also on its destination's
// file system when that is another one (the plan copies there instead of renaming).
Result checkUnpackSpace(const File& package, const Release& release, const File& work)
{
    // A package that can't be listed is left to the unpacking tool, which says what is wrong.
    std::map<String, int64> sizes;
    if (diskspace::unpackedSizes(package, sizes).failed())
        return Result::ok();

    int64 total = 0;
    for (const auto& entry : sizes)
        total += entry.second;
    const auto workDevice = diskspace::deviceOf(work);
    std::map<juce::uint64, std::pair<File, int64>> needed{{workDevice, {platform::dataDirectory(), total}}};
    for (const auto& component : release.components)
    {
        const auto destination = platform::destinationFor(component);
        const auto device = diskspace::deviceOf(destination);
        // A folder that can't be written is refused by the plan with its own sentence.
        if (destination == File() || device == workDevice ||
            !platform::canWriteTo(destination.getParentDirectory()))
            continue;
        const auto prefix = component.source.trimCharactersAtEnd("/") + "/";
        int64 bytes = 0;
        for (const auto& entry : sizes)
            if (entry.first == component.source || entry.first.startsWith(prefix))
                bytes += entry.second;
        auto& onDevice = needed.try_emplace(device, destination.getParentDirectory(), 0).first->second;
        onDevice.second += bytes;
    }
    for (const auto& [device, need] : needed)
        if (const auto fits = diskspace::ensure(need.first, need.first, need.second); fits.failed())
            return fits;
    return Result::ok();
}
} // namespace

Installer::Outcome Installer::install(const Api& api, const String& url, const Release& release,
                                      const InstallProgress& progress, const String& productId,
                                      const String& keepVersion, const CancelToken& cancel,
                                      const Recording& recording)
{
    const auto report = [&](InstallStage stage, InstallBytes bytes = {})
    {
        if (progress)
            progress(stage, bytes);
    };

    if (release.components.isEmpty())
        return failed("This release has nothing to install.");

    ScopedWorkFolder work(createWorkFolder());
    // Without a folder of its own the package would land wherever an empty path points.
    if (work.folder == File() || !work.folder.isDirectory())
        return failed("Couldn't write the download to disk: the work folder in " +
                      platform::dataDirectory().getFullPathName() + " could not be created.");

    // The package is kept outside the work folder, so that a download that breaks off is continued
    // next time; without a claim on the product's kept download it goes into the work folder.
    PartialDownload partial(productId, url, release);
    const auto package = partial.claimed() ? partial.file() : work.folder.getChildFile("package.zip");
    const auto kept = partial.keptBytes();
    if (kept > 0)
        log::info("Install " + productId + ": continuing a kept download, " + log::bytes(kept) +
                  " already here");

    if (release.size >= 1)
        if (const auto fits = diskspace::ensure(platform::dataDirectory(), package, release.size - kept);
            fits.failed())
            return failed(fits.getErrorMessage());

    // More than was announced is stopped at once rather than allowed to fill the disk.
    bool longerThanAnnounced = false;
    const auto download = CancelToken::anyOf({cancel});
    ProgressPace pace;
    const auto downloading = [&](int64 bytes)
    {
        // Recorded once the first bytes are on disk: an answer without the package leaves nothing.
        partial.writeRecord();
        longerThanAnnounced = release.size >= 1 && bytes > release.size;
        if (longerThanAnnounced)
        {
            download.cancel();
            return;
        }
        const InstallBytes done{bytes, release.size};
        if (pace.due(done.fraction(), bytes == release.size))
            report(InstallStage::downloading, done);
    };
    Api::Download downloaded;
    if (kept > 0 && kept == release.size)
        downloaded.sha256 = sha256Of(package, cancel); // complete already: a check that failed on space
    else
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        downloaded = api.resume(url, package, kept, downloading, download);
        partial.settle();
        logTransfer("Install " + productId + " " + release.version, downloaded, kept, package.getSize(),
                    (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    }
    if (longerThanAnnounced)
    {
        partial.discard();
        return failed("The download was incomplete. Try again.");
    }
    if (downloaded.result.failed())
    {
        if (cancel.isCancelled())
            return failed(cancelled);
        // What arrived is kept: the next install asks only for the rest.
        const auto stoppedAt = release.size >= 1 ? partial.keptBytes() : 0;
        if (stoppedAt > 0)
            return failed(downloaded.result.getErrorMessage() + " The download stopped at " +
                          String(stoppedAt * 100 / release.size) + "%. Install continues from there.");
        return failed(downloaded.result.getErrorMessage());
    }

    report(InstallStage::checking);
    if (cancel.isCancelled())
        return failed(cancelled);
    if (release.size >= 1 && package.getSize() != release.size)
    {
        log::warning("Install " + productId + ": package is " + String(package.getSize()) + " bytes, " +
                     String(release.size) + " announced");
        partial.discard();
        return failed("The download was incomplete. Try again.");
    }
    if (downloaded.sha256 != release.sha256.toLowerCase())
    {
        log::warning("Install " + productId + ": package digest " + downloaded.sha256 + ", " +
                     release.sha256.toLowerCase() + " announced");
        partial.discard();
        return failed("The download was damaged on the way. Try again.");
    }

    if (const auto fits = checkUnpackSpace(package, release, work.folder); fits.failed())
        return failed(fits.getErrorMessage());

    report(InstallStage::installing);
    if (cancel.isCancelled())
        return failed(cancelled);

    const auto staged = work.folder.getChildFile("staged");
    staged.createDirectory();
    const auto unpacked =
        runTool({"/usr/bin/ditto", "-x", "-k", package.getFullPathName(), staged.getFullPathName()},
                toolTimeoutMs, cancel);
    // A cancelled unpack says nothing about the package: it stays, checked, for the next install.
    if (cancel.isCancelled())
        return failed(cancelled);
    if (unpacked.result.failed())
    {
        partial.discard();
        return failed("Couldn't unpack the download: " + unpacked.result.getErrorMessage());
    }
    package.deleteFile();
    partial.discard();

    InstallPlan plan;
    plan.backupDir = work.folder.getChildFile("backup");
    Outcome outcome;

    for (const auto& component : release.components)
        if (const auto planned = planComponent(component, staged, plan, outcome, cancel); planned.failed())
            return failed(cancel.isCancelled() ? cancelled : planned.getErrorMessage());

    // What the update displaces stays in the data folder: that must fit too.
    if (keepVersion.isNotEmpty() && productId.isNotEmpty() && kept::folderFor(productId) != File())
    {
        plan.keepDir = kept::folderFor(productId);
        plan.keepVersion = keepVersion;
        if (const auto fits = kept::ensureSpace(plan); fits.failed())
            return failed(fits.getErrorMessage());
    }

    outcome.version = release.version;
    if (productId.isNotEmpty())
    {
        Store::Receipt receipt{outcome.version, outcome.paths, outcome.shortcuts};
        for (const auto& path : recording.alsoInstalled)
            receipt.paths.addIfNotAlreadyThere(path);
        plan.receipt = {recording.stateFile, productId, receipt};
    }

    // The last moment to stop: a plan once begun is finished or rolled back, never left halfway.
    if (cancel.isCancelled())
        return failed(cancelled);

    const auto applied = runPlan(plan, &outcome.recorded);
    if (applied.failed())
        return failed(applied.getErrorMessage());
    return outcome;
}
} // namespace lumaret
