/*
 * Prepares everything a self-update needs inside a sandbox: a sealed 1.0.2 copy in a folder of its
 * own, a served catalogue, and packages built, sealed and zipped on request. Publishing ends by
 * copying the zip into the catalogue and returning the digest and size that the test hands on to
 * the update. The first publish also starts the server and creates the Api that the update
 * dereferences, so a test has to publish before it updates.
 */
#include "SelfUpdateFixture.h"

#include "core/Platform.h"
#include "core/Sha256.h"

namespace lumaret::test
{
SelfUpdateTest::SelfUpdateTest()
{
    key = makeKey(temp / "keys/running.pem");
    apps = temp / "Applications";
    runningCopy = makeBundle(apps.getChildFile("Lumaret.app"), managerSpec("1.0.2"));
    EXPECT_TRUE(sealBundle(runningCopy, key));
    catalogue = temp / "catalogue";
    catalogue.createDirectory();
}

SelfUpdateTest::~SelfUpdateTest() = default;

BundleSpec managerSpec(const String& version)
{
    BundleSpec shape;
    shape.identifier = "audio.lumaret.manager";
    shape.version = version;
    shape.executable = "Lumaret";
    shape.files.set("Contents/Resources/notes.txt", "Lumaret " + version + "\n");
    return shape;
}

Announced SelfUpdateTest::publish(const BundleSpec& shape, const File& sealKey,
                                  const std::function<void(const File&)>& change, const String& name)
{
    // Emptied first, because the whole folder is zipped and a bundle from an earlier publish would
    // travel along.
    const auto package = temp / "package";
    package.deleteRecursively();
    const auto bundle = makeBundle(package.getChildFile(name), shape);
    if (sealKey != File())
    {
        EXPECT_TRUE(sealBundle(bundle, sealKey));
    }
    // Runs after the seal, so that altering a sealed file leaves a bundle whose seal no longer
    // fits.
    if (change)
        change(bundle);

    const auto zip = temp / "Lumaret.zip";
    zip.deleteFile();
    EXPECT_TRUE(zipFolder(package, zip));
    return publishFile(zip);
}

Announced SelfUpdateTest::publishFile(const File& zip)
{
    const auto served = catalogue.getChildFile("app/Lumaret.zip");
    served.getParentDirectory().createDirectory();
    served.deleteFile();
    EXPECT_TRUE(zip.copyFileTo(served));
    // The version listed here differs from the 1.2.0 that tests ask for; the update goes by the
    // version passed to it.
    writeText(
        catalogue.getChildFile("catalogue.json"),
        R"({ "products": [], "app": { "mac/arm64": { "version": "9.9.9", "package": "app/Lumaret.zip" } } })");

    if (server == nullptr)
    {
        server = startCatalogueServer(catalogue);
        api = std::make_unique<Api>(server->baseUrl());
    }
    return {sha256Of(served), served.getSize()};
}

Result SelfUpdateTest::runUpdate(const String& version, const String& sha256, int64 size)
{
    progressSeen.clear();
    return selfupdate::update(
        runningCopy, *api, version, sha256, size,
        [this](double fraction)
        {
            // Recorded before the test's answer runs, so a value at which it cancels is in the
            // list too.
            progressSeen.push_back(fraction);
            answer(fraction);
        },
        beforeMove, cancel);
}

juce::Array<File> SelfUpdateTest::workFolders() const
{
    return apps.findChildFiles(File::findFilesAndDirectories, false, ".lumaret-update-*");
}

void SelfUpdateTest::expectUnchanged() const
{
    EXPECT_EQ(versionOf(runningCopy), "1.0.2");
    EXPECT_TRUE(verifyBundle(runningCopy));
    EXPECT_FALSE(apps.getChildFile("previous.app").exists());
}

String SelfUpdateTest::versionOf(const File& bundle)
{
    return platform::versionOnDisk(bundle);
}
} // namespace lumaret::test
