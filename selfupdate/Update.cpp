/*
 * Downloads a new application bundle, checks it and swaps it with the running copy. The public
 * update() passes currentApp() to the overload that logs, and that one leaves the work to
 * replaceRunningCopy. Everything happens in a private folder beside the running copy, so that the
 * swap is plain renames within one parent folder. Cancellation is looked at between the steps up
 * to the swap, and no longer once the first rename may have happened.
 */
#include "selfupdate/SelfUpdateInternal.h"

#include "core/CodeSignature.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/ProgressPace.h"
#include "core/Sha256.h"
#include "selfupdate/Reasons.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace lumaret::selfupdate
{
namespace
{
// Three minutes, the limit given to the unpacking and to the signature check separately.
constexpr int updateToolTimeoutMs = 180000;

/** The update's private folder next to the running copy, removed on every way out unless kept. */
class WorkFolder
{
public:
    // Create one only after mkdir has succeeded: the destructor deletes the folder whoever made
    // it.
    explicit WorkFolder(const File& path) : folder(path) {}
    ~WorkFolder()
    {
        // After a successful swap this also deletes the old application, which was moved in here
        // as previous.app. Links are not followed.
        if (!kept)
            folder.deleteRecursively(false);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    /** For the one case where it holds the only copy of the application. */
    void keep() { kept = true; }

    const File folder;

private:
    bool kept = false;
};

/** A rename that never replaces what is already at the target. */
bool moveWithoutReplacing(const File& from, const File& to)
{
    const auto source = from.getFullPathName().toRawUTF8();
    const auto target = to.getFullPathName().toRawUTF8();
#if JUCE_MAC
    return renamex_np(source, target, RENAME_EXCL) == 0;
#else
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename.
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return true;
    // Only these two codes mean that the flag isn't supported. Others, such as EEXIST for a target
    // that is there, are real refusals and must not reach the plain rename.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without no-replace renames.
    struct stat existing;
    // lstat also sees a dangling link as something present. An error other than ENOENT leaves the
    // target's state unknown, so it counts as a refusal too.
    return lstat(target, &existing) != 0 && errno == ENOENT && std::rename(source, target) == 0;
#endif
}

// The observer is told before the rename is tried, so a call to it doesn't mean that the move
// succeeded.
bool move(Move which, const File& from, const File& to, const MoveObserver& beforeMove)
{
    if (beforeMove)
        beforeMove(which, from, to);
    return moveWithoutReplacing(from, to);
}

bool isRealFolder(const File& file)
{
    struct stat info;
    // lstat reports on a link itself, so a link to a folder is not a real folder here.
    return lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR(info.st_mode);
}

/** The failure without a message of its own: the caller stopped the update. */
Result stopped()
{
    // isCancellation compares against exactly this value, so a cancelled step must return
    // stopped() and not a failure with its own text.
    return Result::fail({});
}

String downloadAddress(const Api& api)
{
    return api.baseUrl + "/v1/app/" + platform::name() + "?arch=" + platform::arch();
}
} // namespace

bool isCancellation(const Result& result)
{
    return result.failed() && result == stopped();
}

Result update(const Api& api, const String& version, const String& sha256, int64 size,
              const Progress& progress, const CancelToken& cancel)
{
    return update(currentApp(), api, version, sha256, size, progress, {}, cancel);
}

namespace
{
// Nothing outside the work folder changes until the first move, so each earlier return leaves the
// running copy as it was and the WorkFolder destructor clears up.
Result replaceRunningCopy(const File& runningCopy, const Api& api, const String& version,
                          const String& sha256, int64 size, const Progress& progress,
                          const MoveObserver& beforeMove, const CancelToken& cancel)
{
    const auto report = [&](double fraction)
    {
        if (progress)
            progress(fraction);
    };

    const auto problem = whyNot(runningCopy);
    if (problem.isNotEmpty())
        return Result::fail(problem);

    if (sha256.length() != 64 || version.isEmpty())
        return Result::fail(say(reasons::updateInfoIncomplete));

    // mkdir rather than createDirectory: a folder that is already there is not ours to remove.
    const auto workPath =
        runningCopy.getSiblingFile(".lumaret-update-" + String(juce::Time::currentTimeMillis()));
    if (mkdir(workPath.getFullPathName().toRawUTF8(), 0700) != 0)
        return Result::fail(say(reasons::cannotWriteBeside));
    WorkFolder work(workPath);

    const auto zip = work.folder.getChildFile("Lumaret.zip");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto downloaded = api.download(
        downloadAddress(api), zip,
        [&, pace = ProgressPace()](int64 bytes) mutable
        {
            // The download fills the first 0.95 of the bar and the checks and the swap the rest:
            // 100 of 200 bytes gives 0.475. A size below 1 is unknown and reports -1.
            const auto fraction =
                size < 1 ? -1.0 : juce::jlimit(0.0, 0.95, (double)bytes * 0.95 / (double)size);
            if (pace.due(fraction, bytes == size))
                report(fraction);
        },
        cancel);
    if (downloaded.failed())
        return downloaded;
    const auto took = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    log::info("Self-update: downloaded " + log::bytes(zip.getSize()) + " in " + String(took, 2) + " s (" +
              log::speed(zip.getSize(), took) + ")");

    // An unknown size skips this test, and the digest below decides alone.
    if (size >= 1 && zip.getSize() != size)
        return Result::fail(say(reasons::updateIncomplete));

    const auto digest = sha256Of(zip, cancel);
    // Looked at before the comparison, so that a digest cut short by a cancel isn't reported as a
    // mismatch.
    if (cancel.isCancelled())
        return stopped();
    if (digest != sha256.toLowerCase())
        return Result::fail(say(reasons::updateMismatch));

    report(0.96);
    if (cancel.isCancelled())
        return stopped();

    const auto unpacked = work.folder.getChildFile("unpacked");
    unpacked.createDirectory();
    const auto unzipped =
        runTool({"/usr/bin/ditto", "-x", "-k", zip.getFullPathName(), unpacked.getFullPathName()},
                updateToolTimeoutMs, cancel);
    // Comes before the tool's result for the same reason: a cancelled run would otherwise read as
    // a failed unpacking.
    if (cancel.isCancelled())
        return stopped();
    if (unzipped.result.failed())
        return Result::fail(say(reasons::updateNotUnpacked, {unzipped.result.getErrorMessage()}));

    // A link named Lumaret.app would put something else than the checked folder in place.
    const auto newCopy = unpacked.getChildFile("Lumaret.app");
    if (!isRealFolder(newCopy))
        return Result::fail(say(reasons::updateLacksLumaret));

    if (plistValue(newCopy, "CFBundleIdentifier") != "audio.lumaret.manager")
        return Result::fail(say(reasons::updateNotLumaret));

    // The match is exact, as text: "1.2" and "1.2.0" differ.
    if (plistValue(newCopy, "CFBundleShortVersionString") != version)
        return Result::fail(say(reasons::updateOtherVersion));

    // Without the running copy's team the update's can't be compared with it: nothing passes.
    const auto ownTeam = signature::teamIfTold(runningCopy);
    // A cancel that came in meanwhile is reported as a stop, not as an unknown signer.
    if (!ownTeam)
        return cancel.isCancelled() ? stopped() : Result::fail(say(reasons::updateSignerUnknown));
    switch (signature::check(newCopy, *ownTeam, cancel, updateToolTimeoutMs))
    {
    case signature::Verdict::valid:
        break;
    case signature::Verdict::cancelled:
        return stopped();
    case signature::Verdict::broken:
        return Result::fail(say(reasons::updateSignatureInvalid));
    case signature::Verdict::otherTeam:
        return Result::fail(say(reasons::updateOtherTeam));
    }

    report(0.98);
    // The last look at the token. Stopping between the moves below would leave no application in
    // its place.
    if (cancel.isCancelled())
        return stopped();
    log::info("Self-update: package checked (digest, identity, version, signature)");

    const auto previous = work.folder.getChildFile("previous.app");
    // The running copy has to go first, because the moves never replace what is at their target.
    if (!move(Move::currentAside, runningCopy, previous, beforeMove))
        return Result::fail(say(reasons::cannotMoveAside));

    if (!move(Move::newInPlace, newCopy, runningCopy, beforeMove))
    {
        const auto kept = say(reasons::keptThisCopy);
        // The running copy's place is still empty after the failed move, so the old bundle can go
        // straight back.
        if (move(Move::currentBack, previous, runningCopy, beforeMove))
            return Result::fail(kept);

        // The work folder now holds the only copy of the application: leave it and say where.
        work.keep();
        // The message needs both paths, since the user has to do the move back by hand.
        return Result::fail(
            kept + " " +
            say(reasons::copyNowAt, {previous.getFullPathName(), runningCopy.getFullPathName()}));
    }

    report(1.0);
    return Result::ok();
}
} // namespace

// Wraps the work so that its different returns all pass through one place that logs how the update
// ended.
Result update(const File& runningCopy, const Api& api, const String& version, const String& sha256,
              int64 size, const Progress& progress, const MoveObserver& beforeMove, const CancelToken& cancel)
{
    log::info("Self-update to " + version + " (" + log::bytes(size) + "): replacing " +
              runningCopy.getFullPathName());
    const auto result =
        replaceRunningCopy(runningCopy, api, version, sha256, size, progress, beforeMove, cancel);
    if (result.wasOk())
        log::info("Self-update to " + version + ": new copy in place");
    else if (result.getErrorMessage().isEmpty())
        log::info("Self-update to " + version + ": cancelled");
    else
        log::error("Self-update to " + version + " failed: " + result.getErrorMessage());
    return result;
}
} // namespace lumaret::selfupdate
