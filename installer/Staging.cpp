#include "installer/Installer.h"

#include "core/Platform.h"
#include "core/Sha256.h"
#include "installer/RunTool.h"
#include "installer/StagingChecks.h"

namespace lumaret
{
namespace
{
/** Removes an install's work folder, with everything in it, on every way out. */
class ScopedWorkFolder
{
public:
    explicit ScopedWorkFolder(const File& f) : folder(f) {}
    ~ScopedWorkFolder()
    {
        if (kept)
            Installer::releaseWorkFolder(folder);
        else
            Installer::removeWorkFolder(folder);
    }
    void keep() { kept = true; }
    ScopedWorkFolder(const ScopedWorkFolder&) = delete;
    ScopedWorkFolder& operator=(const ScopedWorkFolder&) = delete;

    const File folder;

private:
    bool kept = false;
};

Installer::Outcome failed(const String& message)
{
    Installer::Outcome outcome;
    outcome.result = Result::fail(message);
    return outcome;
}

double downloadFraction(int64 bytes, int64 size)
{
    if (size < 1)
        return -1.0;
    return juce::jlimit(0.0, 1.0, (double)bytes / (double)size);
}
} // namespace

Installer::Outcome Installer::install(const Api& api, const String& url, const Release& release,
                                      const InstallProgress& progress)
{
    auto report = [&progress](const String& stage, double fraction)
    { return !progress || progress(stage, fraction); };

    if (release.components.isEmpty())
        return failed("This release has nothing to install.");

    ScopedWorkFolder work(createWorkFolder());
    // Without a folder of its own the package would land wherever an empty path points.
    if (work.folder == File() || !work.folder.isDirectory())
        return failed("Couldn't write the download to disk: the work folder in " +
                      platform::dataDirectory().getFullPathName() + " could not be created.");

    const auto package = work.folder.getChildFile("package.zip");
    // More than was announced is stopped at once rather than allowed to fill the disk.
    bool longerThanAnnounced = false;
    const auto downloading = [&](int64 bytes)
    {
        longerThanAnnounced = release.size >= 1 && bytes > release.size;
        return !longerThanAnnounced && report("Downloading", downloadFraction(bytes, release.size));
    };
    const auto downloaded = api.download(url, package, downloading);
    if (longerThanAnnounced)
        return failed("The download was incomplete. Try again.");
    if (downloaded.failed())
        return failed(downloaded.getErrorMessage());

    if (!report("Checking", -1.0))
        return failed("Cancelled.");
    if (release.size >= 1 && package.getSize() != release.size)
        return failed("The download was incomplete. Try again.");
    if (sha256Of(package) != release.sha256.toLowerCase())
        return failed("The download was damaged on the way. Try again.");

    const auto staged = work.folder.getChildFile("staged");
    staged.createDirectory();
    const auto unpacked = runTool(
        {"/usr/bin/ditto", "-x", "-k", package.getFullPathName(), staged.getFullPathName()}, toolTimeoutMs);
    if (unpacked.failed())
        return failed("Couldn't unpack the download: " + unpacked.getErrorMessage());
    package.deleteFile();

    InstallPlan plan;
    plan.backupDir = work.folder.getChildFile("backup");
    Outcome outcome;

    for (const auto& component : release.components)
        if (const auto planned = planComponent(component, staged, plan, outcome); planned.failed())
            return failed(planned.getErrorMessage());

    if (!report("Installing", -1.0))
        return failed("Cancelled.");

    const auto applied = runPlan(plan);
    if (applied.failed())
    {
        // A backup that roll-back could not put back is the only copy left: its folder stays.
        if (plan.backupDir.getChildFile("local").exists())
            work.keep();
        return failed(applied.getErrorMessage());
    }

    outcome.version = release.version;
    return outcome;
}
} // namespace lumaret
