#include "installer/Staging.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "core/ProgressPace.h"
#include "core/RunTool.h"
#include "core/Sha256.h"
#include "installer/DeltaBuild.h"
#include "installer/DiskSpace.h"
#include "installer/KeptVersion.h"
#include "installer/PartialDownload.h"
#include "installer/PlanApplication.h"
#include "installer/Reasons.h"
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

const String cancelled = say(reasons::cancelled);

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

// The unpacked files (by path in the package) must fit beside the work area, and each component
// also on its destination's file system when that is another one (the plan copies there instead
// of renaming).
Result checkUnpackSpace(const std::map<String, int64>& sizes, const Release& release, const File& work)
{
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

/** One file to fetch: the package, or a delta standing for it. */
struct Fetch
{
    String url, what; // what: the log's name for it
    String owner;     // the log's name for the install, which continues a kept download
    int64 size = 0;
    String sha256;
    int64 package = 0; // a delta: the full package's size, for the progress
};

/** How fetching ended: fetched (checked), failed with a sentence for the user (what arrived is
    kept for the next install), or refused (the bytes are not the announced ones; nothing kept). */
struct Fetched
{
    Result result = Result::ok();
    bool refused = false;
};

Fetched fetch(const Api& api, const Fetch& what, PartialDownload& partial, const File& file,
              const std::function<void(InstallStage, InstallBytes)>& report, const CancelToken& cancel)
{
    const auto kept = partial.keptBytes();
    if (kept > 0)
        log::info(what.owner + ": continuing a kept download, " + log::bytes(kept) + " already here");

    if (what.size >= 1)
        if (const auto fits = diskspace::ensure(platform::dataDirectory(), file, what.size - kept);
            fits.failed())
            return {fits};

    // More than was announced is stopped at once rather than allowed to fill the disk.
    bool longerThanAnnounced = false;
    const auto download = CancelToken::anyOf({cancel});
    ProgressPace pace;
    const auto downloading = [&](int64 bytes)
    {
        // Recorded once the first bytes are on disk: an answer without the package leaves nothing.
        partial.writeRecord();
        longerThanAnnounced = what.size >= 1 && bytes > what.size;
        if (longerThanAnnounced)
        {
            download.cancel();
            return;
        }
        const InstallBytes done{bytes, what.size, what.package};
        if (pace.due(done.fraction(), bytes == what.size))
            report(InstallStage::downloading, done);
    };
    Api::Download downloaded;
    if (kept > 0 && kept == what.size)
        downloaded.sha256 = sha256Of(file, cancel); // complete already: a check that failed on space
    else
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        downloaded = api.resume(what.url, file, kept, downloading, download);
        partial.settle();
        logTransfer(what.what, downloaded, kept, file.getSize(),
                    (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    }
    if (longerThanAnnounced)
    {
        partial.discard();
        return {Result::fail(say(reasons::downloadIncomplete)), true};
    }
    if (downloaded.result.failed())
    {
        if (cancel.isCancelled())
            return {Result::fail(cancelled)};
        // What arrived is kept: the next install asks only for the rest.
        const auto stoppedAt = what.size >= 1 ? partial.keptBytes() : 0;
        if (stoppedAt > 0)
            return {Result::fail(downloaded.result.getErrorMessage() + " " +
                                 say(reasons::downloadStoppedAt, {String(stoppedAt * 100 / what.size)}))};
        return {downloaded.result};
    }

    report(InstallStage::checking, {});
    if (cancel.isCancelled())
        return {Result::fail(cancelled)};
    if (what.size >= 1 && file.getSize() != what.size)
    {
        log::warning(what.what + ": " + String(file.getSize()) + " bytes, " + String(what.size) +
                     " announced");
        partial.discard();
        return {Result::fail(say(reasons::downloadIncomplete)), true};
    }
    if (downloaded.sha256 != what.sha256.toLowerCase())
    {
        log::warning(what.what + ": digest " + downloaded.sha256 + ", " + what.sha256.toLowerCase() +
                     " announced");
        partial.discard();
        return {Result::fail(say(reasons::downloadDamaged)), true};
    }
    return {};
}

/** How trying the delta ended: staged (the items are built), failed (the install fails with the
    result: cancelled, or a download that broke off and is kept), or neither (fall back to the
    full package; why says why). */
struct DeltaTry
{
    bool staged = false;
    Result failed = Result::ok();
    String why;
};

DeltaTry tryDelta(const Api& api, const DeltaOffer& offer, const Release& release, const String& productId,
                  const File& work, const File& staged,
                  const std::function<void(InstallStage, InstallBytes)>& report, const CancelToken& cancel)
{
    const auto name = "Install " + productId + " " + release.version + ", delta from " + offer.from;
    Release deltaFile;
    deltaFile.size = offer.size;
    deltaFile.sha256 = offer.sha256;
    PartialDownload partial(productId, offer.url, deltaFile, release.sha256);
    const auto file = partial.claimed() ? partial.file() : work.getChildFile("update.delta");
    const auto fetched = fetch(api, {offer.url, name, name, offer.size, offer.sha256, release.size}, partial,
                               file, report, cancel);
    if (fetched.refused)
        return {false, Result::ok(), "the delta arrived damaged"};
    if (fetched.result.failed())
    {
        // A download cut short is continued next time, as a package's is; one that never began
        // (the delta missing on the server, say) leaves the full package to try.
        if (cancel.isCancelled() || partial.keptBytes() > 0)
            return {false, fetched.result, {}};
        return {false, Result::ok(), "the delta couldn't be downloaded: " + fetched.result.getErrorMessage()};
    }

    std::map<String, int64> sizes;
    if (const auto read = Installer::deltaSizes(file, release, sizes); read.failed())
    {
        partial.discard();
        return {false, Result::ok(), "the delta can't be read: " + read.getErrorMessage()};
    }
    if (const auto fits = checkUnpackSpace(sizes, release, work); fits.failed())
        return {false, fits, {}};

    report(InstallStage::installing, {});
    const auto started = juce::Time::getMillisecondCounterHiRes();
    staged.createDirectory();
    const auto built = Installer::buildFromDelta(file, release, offer.from, staged, cancel);
    using Verdict = Installer::DeltaBuild::Verdict;
    if (built.verdict == Verdict::cancelled || cancel.isCancelled())
        return {false, Result::fail(cancelled), {}};
    if (built.verdict != Verdict::built)
    {
        // What the build left goes, so that the package unpacks into an empty folder.
        removeTree(staged);
        if (built.verdict == Verdict::damaged)
            partial.discard();
        return {
            false, Result::ok(),
            (built.verdict == Verdict::damaged ? "the delta is damaged: " : "the installed copy differs: ") +
                built.why};
    }
    partial.discard();
    log::info(name + ": bundles built in " +
              String((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 2) + " s");
    return {true, Result::ok(), {}};
}
} // namespace

Installer::Outcome Installer::install(const Api& api, const String& url, const Release& release,
                                      const InstallProgress& progress, const String& productId,
                                      const String& keepVersion, const CancelToken& cancel,
                                      const Recording& recording, const std::optional<DeltaOffer>& delta)
{
    const auto report = [&](InstallStage stage, InstallBytes bytes = {})
    {
        if (progress)
            progress(stage, bytes);
    };

    if (release.components.isEmpty())
        return failed(say(reasons::nothingToInstall));

    ScopedWorkFolder work(createWorkFolder());
    // Without a folder of its own the package would land wherever an empty path points.
    if (work.folder == File() || !work.folder.isDirectory())
        return failed(say(reasons::noWorkFolder, {platform::dataDirectory().getFullPathName()}));

    const auto staged = work.folder.getChildFile("staged");
    bool fromDelta = false;
    if (delta)
    {
        const auto tried = tryDelta(api, *delta, release, productId, work.folder, staged, report, cancel);
        if (tried.failed.failed())
            return failed(tried.failed.getErrorMessage());
        fromDelta = tried.staged;
        log::info("Install " + productId + " " + release.version +
                  (fromDelta ? String(": built from the delta of ") + log::bytes(delta->size) +
                                   " in place of the " + log::bytes(release.size) + " package"
                             : ": the full package, because " + tried.why));
    }

    if (!fromDelta)
    {
        // The package is kept outside the work folder, so that a download that breaks off is
        // continued next time; without a claim on the product's kept download it goes into the
        // work folder.
        PartialDownload partial(productId, url, release);
        const auto package = partial.claimed() ? partial.file() : work.folder.getChildFile("package.zip");
        const auto fetched = fetch(api,
                                   {url, "Install " + productId + " " + release.version,
                                    "Install " + productId, release.size, release.sha256},
                                   partial, package, report, cancel);
        if (fetched.result.failed())
            return failed(fetched.result.getErrorMessage());

        // A package that can't be listed is left to the unpacking tool, which says what is wrong.
        std::map<String, int64> sizes;
        if (diskspace::unpackedSizes(package, sizes).wasOk())
            if (const auto fits = checkUnpackSpace(sizes, release, work.folder); fits.failed())
                return failed(fits.getErrorMessage());

        report(InstallStage::installing);
        if (cancel.isCancelled())
            return failed(cancelled);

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
            return failed(say(reasons::couldNotUnpack, {unpacked.result.getErrorMessage()}));
        }
        package.deleteFile();
        partial.discard();
    }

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
    else if (const auto earlier = productId.isNotEmpty() ? kept::find(productId) : std::nullopt;
             earlier && earlier->version == release.version)
    {
        // A kept copy of the version going in is no way back: it goes with the plan.
        log::info("Install " + productId + " " + release.version +
                  ": the kept version is the one being installed, so it is no longer kept");
        plan.keepDir = earlier->folder;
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
