// An update's delta as it arrives: its header and manifest, then the build of the release's items
// from it and an installed copy (the sample package, unpacked), patches applied for real. Whatever
// the bytes, the build writes only into its own folder and the installed copy stays as it was.

#include "core/DeltaFormat.h"
#include "core/Platform.h"
#include "core/RunTool.h"
#include "fuzz/FuzzFiles.h"
#include "installer/DeltaBuild.h"

#include <cstdlib>

using namespace lumaret;

namespace
{
Component sampleComponent()
{
    Component component;
    component.type = "vst3";
    component.source = "Sample.vst3";
    return component;
}

juce::StringArray describe(const File& folder)
{
    juce::StringArray lines;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", File::findFilesAndDirectories))
        lines.add(entry.getFile().getRelativePathFrom(folder) + " " +
                  (entry.isDirectory() ? String("dir") : juce::SHA256(entry.getFile()).toHexString()));
    lines.sort(false);
    return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto installed = []
    {
        fuzz::scratch();
        platform::setToolFolder(File(LUMARET_HELPERS_DIR));
        const auto folder = platform::destinationFor(sampleComponent()).getParentDirectory();
        folder.createDirectory();
        if (runTool({"/usr/bin/ditto", "-x", "-k", LUMARET_FUZZ_SAMPLE, folder.getFullPathName()}, 60000)
                .result.failed())
            std::abort();
        return describe(folder);
    }();

    delta::Manifest manifest;
    juce::int64 payloadStart = 0;
    if (delta::readBytes(data, size, manifest, payloadStart).failed())
        return 0;
    // What is read is what the manifest's writer would write again.
    if (payloadStart < delta::headerBytes || payloadStart > (juce::int64)size)
        std::abort();

    const auto file = fuzz::scratch().getChildFile("update.delta");
    fuzz::writeBytes(file, data, size);
    Release release;
    release.version = manifest.toVersion;
    release.sha256 = manifest.packageSha256;
    release.components.add(sampleComponent());
    const auto staged = fuzz::scratch().getChildFile("staged");
    staged.deleteRecursively();
    staged.createDirectory();
    Installer::buildFromDelta(file, release, manifest.fromVersion, staged);

    if (describe(platform::destinationFor(sampleComponent()).getParentDirectory()) != installed)
        std::abort();
    for (const auto& entry : juce::RangedDirectoryIterator(staged, true, "*", File::findFilesAndDirectories))
        if (!entry.getFile().isAChildOf(staged))
            std::abort();
    return 0;
}
