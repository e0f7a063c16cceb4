// A disk too full for the download, or for the unpacked package, refuses the install before
// anything is written: small file systems of their own stand in for the full disks.

#include "support/CuttingProxy.h"
#include "support/PrivateMounts.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"

#include <fcntl.h>
#include <unistd.h>

namespace lumaret::test
{
namespace
{
constexpr juce::int64 smallDisk = 1 << 20;

enum class Full
{
    downloadArea,   // the package itself doesn't fit beside the work area
    unpackArea,     // the package fits there, but not what it unpacks to
    destinationDisk // the plug-in folder, a disk of its own, can't take the unpacked plug-in
};

struct FullDiskCase
{
    const char* name;
    Full full;
};

class SmallDisks : public StagingFixture
{
protected:
    // Version 1 is small; version 2 holds 8 MB that zip shrinks to almost nothing (zeros) or, for the
    // package that doesn't fit, 2 MB that it can't shrink (random bytes).
    Release publishVersion(int version, bool incompressible)
    {
        contents.deleteRecursively();
        const auto made = makeBundle(contents.getChildFile("Tide.vst3"));
        if (version > 1)
        {
            juce::MemoryBlock data(incompressible ? (2 << 20) : (8 << 20), true);
            if (incompressible)
                juce::Random(7).fillBitsRandomly(data.getData(), data.getSize());
            made.getChildFile("Contents/Resources").createDirectory();
            EXPECT_TRUE(made.getChildFile("Contents/Resources/data.bin")
                            .replaceWithData(data.getData(), data.getSize()));
        }
        EXPECT_TRUE(sealBundle(made, key));
        return publish({component("vst3", "Tide.vst3")}, "tide", String(version) + ".0.0");
    }

    File installed() const { return destination("vst3", "Tide.vst3"); }

    static std::string readBytes(const File& file)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE(file.loadFileAsData(block));
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    }

    /** Writes into file until the disk is full to the last byte. */
    static void fillDisk(const File& file)
    {
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 16, 'x');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) > 0)
            {
            }
        ::close(fd);
    }
};

class FullDisk : public SmallDisks, public ::testing::WithParamInterface<FullDiskCase>
{
};

String megabytes(juce::int64 bytes)
{
    const auto tenths = (bytes + 99999) / 100000;
    return String(tenths / 10) + "." + String(tenths % 10);
}

TEST_P(FullDisk, RefusesBeforeWritingAndKeepsTheOldVersion)
{
    const auto full = GetParam().full;
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            if (full == Full::destinationDisk)
                mounts.smallFileSystem(installRoot.getChildFile("vst3"), smallDisk);
            ASSERT_TRUE(Installer::install(*api, url, publishVersion(1, false), {}, "tide").result.wasOk());
            const auto oldTree = describeTree(installed());
            ASSERT_FALSE(oldTree.isEmpty());

            const auto release = publishVersion(2, full == Full::downloadArea);
            if (full != Full::destinationDisk)
                mounts.smallFileSystem(dataDir, smallDisk);
            CuttingProxy proxy(server->port());

            const auto outcome = Installer::install(*api, proxy.rewrite(url), release, {}, "tide");

            const auto folder = full == Full::destinationDisk ? installRoot.getChildFile("vst3") : dataDir;
            const auto needed =
                full == Full::downloadArea
                    ? release.size
                    : contents.getChildFile("Tide.vst3/Contents/Resources/data.bin").getSize();
            const auto message = outcome.result.getErrorMessage();
            EXPECT_TRUE(message.startsWith("There isn't enough free space on the disk of " +
                                           folder.getFullPathName() + ": "))
                << message;
            EXPECT_TRUE(message.endsWith(" MB free. Free some space and try again.")) << message;
            // What the unpacked package needs is a little more than its one large file.
            const auto neededText = message.fromFirstOccurrenceOf(": ", false, false)
                                        .upToFirstOccurrenceOf(" MB needed", false, false);
            EXPECT_GE(neededText.getDoubleValue(), megabytes(needed).getDoubleValue() - 0.05) << message;
            EXPECT_LE(neededText.getDoubleValue(), megabytes(needed).getDoubleValue() + 0.2) << message;

            if (full == Full::downloadArea)
            {
                EXPECT_EQ(proxy.served(), 0); // not one byte asked for
            }
            EXPECT_EQ(describeTree(installed()), oldTree);
            EXPECT_EQ(installRoot.getChildFile("vst3").getNumberOfChildFiles(File::findFilesAndDirectories),
                      1);
            EXPECT_TRUE(noWorkLeft());
            if (full != Full::destinationDisk)
                mounts.unmount(dataDir);
            else
                mounts.unmount(installRoot.getChildFile("vst3"));
        });
}

INSTANTIATE_TEST_SUITE_P(Each, FullDisk,
                         ::testing::Values(FullDiskCase{"DownloadDoesNotFit", Full::downloadArea},
                                           FullDiskCase{"UnpackedPackageDoesNotFit", Full::unpackArea},
                                           FullDiskCase{"DestinationDiskCanNotTakeIt",
                                                        Full::destinationDisk}),
                         [](const auto& info) { return std::string(info.param.name); });
// The disk fills up after its free space was checked and before the first byte of the download is
// written (another program wrote meanwhile): the failure keeps nothing, so the folder of kept
// downloads is left empty, without an empty part, a record or a lock.
TEST_F(SmallDisks, FullAtTheFirstWriteLeavesNothingInPartial)
{
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            const auto release = publishVersion(2, true);
            mounts.smallFileSystem(dataDir, 4 * smallDisk);
            const auto package = readBytes(catalogue.getChildFile("packages/tide.zip"));
            const auto filler = dataDir.getChildFile("filler");
            TestServer filling(
                [&](httplib::Server& s)
                {
                    s.Get("/tide.zip",
                          [&](const httplib::Request&, httplib::Response& res)
                          {
                              fillDisk(filler);
                              res.set_content(package, "application/zip");
                          });
                });

            const auto outcome =
                Installer::install(*api, filling.baseUrl() + "/tide.zip", release, {}, "tide");

            EXPECT_EQ(outcome.result.getErrorMessage(),
                      "Couldn't write the download to disk. Is the disk full?");
            EXPECT_EQ(describeTree(dataDir.getChildFile("partial")).joinIntoString("\n"), "");
            EXPECT_TRUE(noWorkLeft());
            EXPECT_FALSE(installed().exists());
            filler.deleteFile();
            mounts.unmount(dataDir);
        });
}

// A package that was complete and sound, but whose plug-in did not fit, is kept: the next install
// uses it without a download once its size and digest still hold, and drops it when they don't.
class KeptWholePackage : public SmallDisks, public ::testing::WithParamInterface<bool>
{
};

TEST_P(KeptWholePackage, IsCheckedAgainBeforeItIsUsed)
{
    const bool damaged = GetParam();
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            const auto release = publishVersion(2, false);
            const auto part = dataDir.getChildFile("partial/tide.part");
            mounts.smallFileSystem(installRoot.getChildFile("vst3"), smallDisk);
            CuttingProxy proxy(server->port());
            const auto refused = Installer::install(*api, proxy.rewrite(url), release, {}, "tide");
            ASSERT_TRUE(refused.result.getErrorMessage().startsWith("There isn't enough free space"))
                << refused.result.getErrorMessage();
            ASSERT_EQ(part.getSize(), release.size);
            mounts.unmount(installRoot.getChildFile("vst3"));

            if (damaged)
            {
                // The same size, one byte different: only the digest can tell.
                juce::MemoryBlock bytes;
                ASSERT_TRUE(part.loadFileAsData(bytes));
                bytes[bytes.getSize() / 2] ^= 0x01;
                ASSERT_TRUE(part.replaceWithData(bytes.getData(), bytes.getSize()));
            }
            const auto served = proxy.served();
            const auto outcome = Installer::install(*api, proxy.rewrite(url), release, {}, "tide");

            EXPECT_EQ(proxy.served(), served); // no download either way
            if (damaged)
            {
                EXPECT_EQ(outcome.result.getErrorMessage(),
                          "The download was damaged on the way. Try again.");
                EXPECT_FALSE(part.exists());
                EXPECT_FALSE(dataDir.getChildFile("partial/tide.json").exists());
                EXPECT_FALSE(installed().exists());
            }
            else
            {
                EXPECT_TRUE(outcome.result.wasOk()) << outcome.result.getErrorMessage();
                EXPECT_EQ(describeTree(installed()), describeTree(contents.getChildFile("Tide.vst3")));
                EXPECT_FALSE(part.exists());
            }
            EXPECT_TRUE(noWorkLeft());
        });
}

INSTANTIATE_TEST_SUITE_P(Each, KeptWholePackage, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Damaged" : "Intact"); });
} // namespace
} // namespace lumaret::test
