/*
 * Runs the ditto helper as a separate program on zip archives and compares what lands on disk with
 * what should. Archives come from zipFolder, the zip program or Python, depending on how unusual
 * they have to be. The fixture offers a destination and a neighbouring folder, both empty at the
 * start, and treeOf lists them afterwards to show that a refused archive left nothing in either.
 * Good archives are checked for contents, modes, links and seals instead.
 */
#include "support/Bundles.h"

#include "core/Processes.h"

#include <sys/stat.h>

namespace lumaret::test
{
namespace
{
String ditto()
{
    return helpersDir().getChildFile("ditto").getFullPathName();
}

// Everything under folder, as relative paths, links not followed.
juce::StringArray treeOf(const File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", File::findFilesAndDirectories))
        paths.add(entry.getFile().getRelativePathFrom(folder));
    // Directory order isn't fixed, so the list is sorted to make it comparable with an expected
    // one.
    paths.sort(false);
    return paths;
}

// Looks at the owner's execute bit only. A file that can't be examined counts as not executable,
// so a false result doesn't show that the file exists.
bool isExecutable(const File& file)
{
    // The word struct is needed because stat is also the name of the function called below.
    struct stat info
    {
    };
    return stat(file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

class DittoTest : public Sandbox
{
protected:
    // Both folders exist and are empty before a test begins; tests that need a missing destination
    // use a path of their own.
    DittoTest()
    {
        dest.createDirectory();
        outside.createDirectory();
    }

    // Builds one of the hostile archives of hostile_zip.py.
    File hostileZip(const String& kind)
    {
        // The kind names both the zip file and the script's case, so archives of different kinds
        // don't overwrite each other.
        const auto zip = temp / (kind + ".zip");
        String output;
        const int code =
            runProgram({"python3", sourceDir().getChildFile("tests/tools/hostile_zip.py").getFullPathName(),
                        kind, zip.getFullPathName(), outside.getChildFile("absolute.txt").getFullPathName()},
                       &output);
        EXPECT_EQ(code, 0) << output;
        return zip;
    }

    // Returns the helper's exit code. Tests that don't need its messages leave output out.
    int unpack(const File& zip, const File& into, String* output = nullptr)
    {
        return runProgram({ditto(), "-x", "-k", zip.getFullPathName(), into.getFullPathName()}, output);
    }

    File dest = temp / "staged";
    File outside = temp / "outside";
};

// Covers what a plain copy of file contents would lose: empty folders, execute bits and symbolic
// links.
TEST_F(DittoTest, KeepsFoldersExecutableBitsAndLinksOfAZipMadeByZip)
{
    // No executable name is set here, so the bundle gets the default one, Example, which the
    // checks below look for.
    BundleSpec shape;
    shape.files.set("Contents/Resources/data.txt", "data");
    shape.linkPath = "Contents/Current";
    shape.linkTarget = "Resources";
    const auto source = temp / "source";
    makeBundle(source.getChildFile("Aurora.vst3"), shape);
    // An empty folder has no files to imply it, so it survives only through an entry of its own.
    source.getChildFile("Empty Folder").createDirectory();
    const auto zip = temp / "package.zip";
    ASSERT_TRUE(zipFolder(source, zip));

    String output;
    ASSERT_EQ(unpack(zip, dest, &output), 0) << output;

    const auto bundle = dest.getChildFile("Aurora.vst3");
    const auto executable = bundle.getChildFile("Contents/MacOS/Example");
    EXPECT_TRUE(isExecutable(executable));
    EXPECT_FALSE(isExecutable(bundle.getChildFile("Contents/Info.plist")));
    EXPECT_EQ(readText(bundle.getChildFile("Contents/Resources/data.txt")), "data");
    const auto link = bundle.getChildFile("Contents/Current");
    EXPECT_TRUE(link.isSymbolicLink());
    // This reads the text stored in the link, so the relative target must come back as written and
    // not resolved to a full path.
    EXPECT_EQ(link.getNativeLinkedTarget(), "Resources");
    EXPECT_TRUE(dest.getChildFile("Empty Folder").isDirectory());
}

// The seal covers contents, execute bits and link targets, so one successful verification shows
// that all of them came through unchanged.
TEST_F(DittoTest, ASealSurvivesTheRoundTripThroughAZip)
{
    BundleSpec shape;
    shape.linkPath = "Contents/Current";
    shape.linkTarget = "MacOS";
    const auto source = temp / "source";
    const auto bundle = makeBundle(source.getChildFile("Aurora.app"), shape);
    ASSERT_TRUE(sealBundle(bundle, makeKey(temp / "key.pem")));
    const auto zip = temp / "package.zip";
    ASSERT_TRUE(zipFolder(source, zip));

    ASSERT_EQ(unpack(zip, dest), 0);
    String output;
    EXPECT_TRUE(verifyBundle(dest.getChildFile("Aurora.app"), &output)) << output;
}

TEST_F(DittoTest, UnpacksAZipWrittenAsAStreamWithDataDescriptors)
{
    // Archivers writing to a pipe (ditto -c -k among them) give the sizes after the data.
    const auto zip = temp / "streamed.zip";
    // Pipe offers neither tell nor seek, so zipfile can't go back to fill in the sizes and writes
    // them after the data.
    const char* script =
        "import sys, zipfile\n"
        "class Pipe:\n"
        "    def __init__(self, f): self.f = f\n"
        "    def write(self, b): return self.f.write(b)\n"
        "    def flush(self): self.f.flush()\n"
        "with open(sys.argv[1], 'wb') as f, zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('A.vst3/Contents/Resources/data.txt', 'data' * 1000)\n";
    ASSERT_EQ(runProgram({"python3", "-c", script, zip.getFullPathName()}), 0);

    String output;
    ASSERT_EQ(unpack(zip, dest, &output), 0) << output;
    // The text repeated 1000 times makes 4000 bytes, all of which must arrive.
    EXPECT_EQ(readText(dest.getChildFile("A.vst3/Contents/Resources/data.txt")),
              String::repeatedString("data", 1000));
}

TEST_F(DittoTest, CreatesAMissingDestinationThroughTheToolPath)
{
    const auto source = temp / "source";
    writeText(source.getChildFile("a/b.txt"), "b");
    const auto zip = temp / "package.zip";
    ASSERT_TRUE(zipFolder(source, zip));

    // Neither fresh nor deeper exists yet, so more than one level has to be created.
    const auto fresh = temp / "fresh/deeper";
    const auto run = lumaret::runProgram(
        {"/usr/bin/ditto", "-x", "-k", zip.getFullPathName(), fresh.getFullPathName()}, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readText(fresh.getChildFile("a/b.txt")), "b");
}

// Each archive is refused, and neither the destination nor the folder beside it gains anything.
TEST_F(DittoTest, RefusesHostileArchivesWithoutWritingAnything)
{
    const struct
    {
        const char* kind;
        // A part of the message peculiar to the case, so an archive refused for some other reason
        // fails the test.
        const char* reason;
    } cases[] = {
        {"dotdot", "leaves the destination"},
        {"absolute", "has an absolute path"},
        {"link-absolute", "points outside the archive (its target is absolute)"},
        {"link-out", "points outside the archive (its target leaves the tree)"},
        {"link-chain-out", "\"p/q/x\" points outside the archive"},
        {"through-link", "lies inside the symbolic link \"Good.vst3/Contents/Alias\""},
        {"through-link-out", "lies inside the symbolic link \"escape\""},
        {"inside-file", "lies inside the file"},
        {"duplicate", "twice"},
        {"device", "device or other special file"},
        {"bomb", "more than the 268435456 allowed for its size"},
        {"declared-huge", "more than the 268435456 allowed for its size"},
        {"declared-small", "unpacks to more than the 1000 bytes it declares"},
        {"damaged", "is damaged"},
    };
    // All cases share one destination, so anything left by an earlier case would make the later
    // ones fail as well.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const auto zip = hostileZip(c.kind);
        String output;
        EXPECT_EQ(unpack(zip, dest, &output), 1);
        EXPECT_TRUE(output.startsWith("ditto: ")) << output;
        EXPECT_TRUE(output.contains(c.reason)) << output;
        // With the final newline trimmed, no other may remain.
        EXPECT_EQ(output.trim().indexOfChar('\n'), -1) << "one line: " << output;
        EXPECT_EQ(treeOf(dest), juce::StringArray()) << treeOf(dest).joinIntoString(" ");
        EXPECT_EQ(treeOf(outside), juce::StringArray()) << treeOf(outside).joinIntoString(" ");
        // The destination is temp/staged, so an entry that climbs one level would land here, where
        // neither listing above would show it.
        EXPECT_FALSE((temp / "evil.txt").exists());
    }
}

// Cleaning up must be limited to what this run wrote: emptying the whole destination would also
// take kept.txt.
TEST_F(DittoTest, AFailureHalfwayRemovesWhatItWroteButKeepsWhatWasThere)
{
    writeText(dest.getChildFile("kept.txt"), "mine");
    const auto zip = hostileZip("declared-small"); // the first entry unpacks, the second is refused

    ASSERT_EQ(unpack(zip, dest), 1);
    EXPECT_EQ(treeOf(dest), juce::StringArray{"kept.txt"});
    EXPECT_EQ(readText(dest.getChildFile("kept.txt")), "mine");
}

// Unlike a destination that was there before, one made by the failed run has to disappear with its
// contents.
TEST_F(DittoTest, RemovesADestinationItCreatedWhenItFails)
{
    const auto fresh = temp / "fresh";
    ASSERT_EQ(unpack(hostileZip("damaged"), fresh), 1);
    EXPECT_FALSE(fresh.exists());
}

TEST_F(DittoTest, DoesNotWriteThroughALinkAlreadyInTheDestination)
{
    const auto source = temp / "source";
    writeText(source.getChildFile("sub/file.txt"), "payload");
    // This archive also has an entry for the folder sub, while the one made below holds the file
    // alone. That difference decides which of the two outcomes applies.
    const auto withFolderEntry = temp / "folder.zip";
    ASSERT_TRUE(zipFolder(source, withFolderEntry));
    const auto fileOnly = temp / "file.zip";
    // With -C, env changes to the source folder first, so the name stored in the archive is the
    // relative sub/file.txt.
    ASSERT_EQ(runProgram({"/usr/bin/env", "-C", source.getFullPathName(), "zip", "-q",
                          fileOnly.getFullPathName(), "sub/file.txt"}),
              0);
    auto plantLink = [&]
    {
        // Starts from an empty destination each time, since the first run must not influence the
        // second. deleteRecursively doesn't follow links by default, so the folder outside is
        // untouched.
        dest.deleteRecursively();
        dest.createDirectory();
        ASSERT_EQ(symlink(outside.getFullPathName().toRawUTF8(),
                          dest.getChildFile("sub").getFullPathName().toRawUTF8()),
                  0);
    };

    // Only the file: writing it would go through the link, so it is refused.
    plantLink();
    String output;
    EXPECT_EQ(unpack(fileOnly, dest, &output), 1);
    EXPECT_TRUE(output.contains("through symlink")) << output;
    EXPECT_EQ(treeOf(outside), juce::StringArray());

    // With the folder's own entry: the link is replaced by a real folder.
    plantLink();
    EXPECT_EQ(unpack(withFolderEntry, dest), 0);
    // Checking the link is essential: reading sub/file.txt alone would also succeed through a link
    // to the other folder.
    EXPECT_FALSE(dest.getChildFile("sub").isSymbolicLink());
    EXPECT_EQ(readText(dest.getChildFile("sub/file.txt")), "payload");
    EXPECT_EQ(treeOf(outside), juce::StringArray());
}

TEST_F(DittoTest, StripsSetIdBitsAndWorldWrite)
{
    const auto source = temp / "source";
    const auto file = source.getChildFile("tool");
    writeText(file, "#!/bin/sh\n");
    // 04777 is the set-user-ID bit plus read, write and execute for everyone.
    ASSERT_EQ(chmod(file.getFullPathName().toRawUTF8(), 04777), 0);
    const auto zip = temp / "package.zip";
    ASSERT_TRUE(zipFolder(source, zip));

    ASSERT_EQ(unpack(zip, dest), 0);
    struct stat info
    {
    };
    ASSERT_EQ(stat(dest.getChildFile("tool").getFullPathName().toRawUTF8(), &info), 0);
    // From 04777, dropping the set-user-ID bit leaves 0777, and dropping write for others leaves
    // 0775. The mask 07777 removes the file type but keeps the special bits, so one left behind
    // would be seen.
    EXPECT_EQ(info.st_mode & 07777, 0775u);
}

TEST_F(DittoTest, AnswersOnlyTheUnpackCommandLine)
{
    const auto zip = temp / "package.zip";
    writeText(zip, "not a zip");
    // The first four are refused for their arguments: another action, no -k, no destination, an
    // extra option. The last two are well formed and fail on the archive.
    const juce::StringArray refused[] = {
        {ditto(), "-c", "-k", dest.getFullPathName(), zip.getFullPathName()},
        {ditto(), "-x", zip.getFullPathName(), dest.getFullPathName()},
        {ditto(), "-x", "-k", zip.getFullPathName()},
        {ditto(), "-x", "-k", "--rsrc", zip.getFullPathName(), dest.getFullPathName()},
        {ditto(), "-x", "-k", zip.getFullPathName(), dest.getFullPathName()}, // not a zip
        {ditto(), "-x", "-k", (temp / "missing.zip").getFullPathName(), dest.getFullPathName()},
    };
    for (const auto& command : refused)
    {
        SCOPED_TRACE(command.joinIntoString(" "));
        String output;
        EXPECT_EQ(runProgram(command, &output), 1);
        EXPECT_TRUE(output.startsWith("ditto: ")) << output;
        // The destination is shared by all the commands and must still be empty after each one.
        EXPECT_EQ(treeOf(dest), juce::StringArray());
    }
}
} // namespace
} // namespace lumaret::test
