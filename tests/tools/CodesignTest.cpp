/*
 * Builds small bundles in a temporary folder, seals them, changes them and checks what sealing,
 * verifying and displaying then report. The fixture describes one bundle, makes two signing keys
 * and hands out sealed copies, so a test starts from a known good state and spoils one thing.
 * Sealing and verifying go through sealBundle and verifyBundle, while display runs the codesign
 * helper and reads its error stream. The seal is a text file inside the bundle, which lets some
 * tests rewrite it by hand and check that its signature no longer holds.
 */
#include "support/Bundles.h"

#include "core/Processes.h"
#include "tools/seal/Seal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace lumaret::test
{
namespace
{
String codesign()
{
    return helpersDir().getChildFile("codesign").getFullPathName();
}

// What codesign printed on standard error only.
String standardErrorOf(const juce::StringArray& command)
{
    // Asking for wantStdErr alone leaves standard output uncaptured, so text found here was really
    // printed on the error stream.
    juce::ChildProcess child;
    // A program that can't start gives empty text, which shows up as a failed expectation in the
    // tests that look for a line.
    if (!child.start(command, juce::ChildProcess::wantStdErr))
        return {};
    // Reading comes before waiting: a child that fills the pipe would block until someone reads
    // it, and a wait placed first would run into its timeout.
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish(30000);
    return text;
}

// The exit status is dropped here, so tests judge the display by its text alone.
String display(const File& bundle)
{
    return standardErrorOf({codesign(), "-dv", "--verbose=2", bundle.getFullPathName()});
}

// Gives the seal as it stands on disk, one item per line. The key-swapping test depends on the
// public key being the third line.
String sealOf(const File& bundle)
{
    return readText(bundle.getChildFile("Contents/_CodeSignature/CodeResources"));
}

// Member initialisers run after the Sandbox base is built and before the constructor body, so temp
// is ready for the key paths and the paths are set when makeKey uses them.
class CodesignTest : public Sandbox
{
protected:
    CodesignTest()
    {
        // The display test expects this identifier and the executable name below word for word, so
        // change them together.
        shape.identifier = "com.example.aurora";
        shape.executable = "Aurora";
        shape.files.set("Contents/Resources/data.txt", "sample data");
        // The target is relative to the link's own folder, so Contents/Current leads to
        // Contents/Resources and stays inside the bundle.
        shape.linkPath = "Contents/Current";
        shape.linkTarget = "Resources";
        // Two keys let a test tell who sealed a bundle, because each gives its own team
        // identifier.
        makeKey(key);
        makeKey(otherKey);
    }

    // Builds a bundle from the current shape and seals it with key. Tests with several cases call
    // it once per case under the same name, so each case works on a bundle just built and sealed
    // again.
    File sealedBundle(const String& name = "Aurora.vst3")
    {
        const auto bundle = makeBundle(temp / name, shape);
        String output;
        // EXPECT is used since ASSERT returns without a value and can't stand in a function that
        // returns a File. A failed sealing is therefore reported, but the bundle is still handed
        // back.
        EXPECT_TRUE(sealBundle(bundle, key, &output)) << output;
        return bundle;
    }

    // GoogleTest makes a new fixture object for each test, so a test may change shape before
    // building without affecting the others.
    BundleSpec shape;
    File key = temp / "keys/key.pem";
    File otherKey = temp / "keys/other.pem";
};

// Only the extension differs between these bundles; their contents come from the same shape.
TEST_F(CodesignTest, AnIntactSealedBundlePassesOfEveryKind)
{
    for (const auto* name :
         {"Aurora.vst3", "Aurora.component", "Aurora.clap", "Aurora.aaxplugin", "Aurora.app"})
    {
        SCOPED_TRACE(name);
        const auto bundle = sealedBundle(name);
        String output;
        EXPECT_TRUE(verifyBundle(bundle, &output)) << output;
        // Success has to be silent, so stray text counts as a failure even when the result is
        // true.
        EXPECT_EQ(output, "");
    }
}

TEST_F(CodesignTest, TheAppVerifiesThroughTheMacToolPath)
{
    const auto bundle = sealedBundle();
    // The lumaret:: qualifier picks the function whose result has exitCode and output. Inside this
    // namespace the plain name means the test helper, which returns the exit code as an int.
    const auto run = lumaret::runProgram(
        {"/usr/bin/codesign", "--verify", "--deep", "--strict", bundle.getFullPathName()}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Each case makes one kind of change to a new sealed bundle, then expects both the general message
// with the bundle's path and a reason that names the cause.
TEST_F(CodesignTest, AnyChangeAfterSealingFailsVerification)
{
    const struct
    {
        const char* change;
        std::function<void(const File&)> apply;
        // A part of the output, not the whole of it, so other lines may stand beside it.
        const char* expected;
    } cases[] = {
        {"tampered file",
         [](const File& b) { writeText(b.getChildFile("Contents/Resources/data.txt"), "evil"); },
         "file modified: Contents/Resources/data.txt"},
        {"added file",
         [](const File& b) { writeText(b.getChildFile("Contents/Resources/extra.dylib"), "x"); },
         "file added: Contents/Resources/extra.dylib"},
        {"removed file", [](const File& b) { b.getChildFile("Contents/Resources/data.txt").deleteFile(); },
         "file missing: Contents/Resources/data.txt"},
        {"changed exec bit",
         [](const File& b) { b.getChildFile("Contents/MacOS/Aurora").setExecutePermission(false); },
         "file modified: Contents/MacOS/Aurora"},
        {"exec bit added",
         [](const File& b) { b.getChildFile("Contents/Resources/data.txt").setExecutePermission(true); },
         "file modified: Contents/Resources/data.txt"},
        {"retargeted link",
         [](const File& b)
         {
             // The old link has to go first, because symlink fails when the name is taken. The new
             // target, MacOS, is also inside the bundle, so this shows that the recorded target
             // itself is compared.
             const auto link = b.getChildFile("Contents/Current");
             link.deleteFile();
             // A failed ASSERT in a lambda leaves only the lambda; the verification in the loop
             // below still runs.
             ASSERT_EQ(symlink("MacOS", link.getFullPathName().toRawUTF8()), 0);
         },
         "file modified: Contents/Current"},
        {"file swapped for a link to the same content",
         [](const File& b)
         {
             // Reading data.txt through the link gives the same bytes as before, so a comparison
             // of contents alone would pass. The expected message shows that the kind of entry
             // counts too.
             const auto file = b.getChildFile("Contents/Resources/data.txt");
             file.moveFileTo(b.getChildFile("Contents/Resources/real.txt"));
             ASSERT_EQ(symlink("real.txt", file.getFullPathName().toRawUTF8()), 0);
         },
         "file modified: Contents/Resources/data.txt"},
        {"Info.plist edited",
         [](const File& b)
         {
             const auto plist = b.getChildFile("Contents/Info.plist");
             // This relies on makeBundle writing the version 1.0.0. Without that text the
             // replacement changes nothing and the case fails.
             writeText(plist, readText(plist).replace("1.0.0", "9.9.9"));
         },
         "file modified: Contents/Info.plist"},
        {"special file added",
         [](const File& b)
         { ASSERT_EQ(mkfifo(b.getChildFile("Contents/pipe").getFullPathName().toRawUTF8(), 0644), 0); },
         "unsupported file type"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        const auto bundle = sealedBundle();
        c.apply(bundle);
        String output;
        EXPECT_FALSE(verifyBundle(bundle, &output));
        EXPECT_TRUE(output.contains(bundle.getFullPathName() + ": a sealed resource is missing or invalid"))
            << output;
        EXPECT_TRUE(output.contains(c.expected)) << output;
    }
}

// Here the seal itself is spoilt while the files it describes stay as they were. A missing seal
// and an unusable one must give different messages.
TEST_F(CodesignTest, AMissingOrDamagedSealFails)
{
    const struct
    {
        const char* change;
        std::function<void(const File&)> apply;
        const char* expected;
    } cases[] = {
        {"no seal", [](const File& b) { b.getChildFile("Contents/_CodeSignature").deleteRecursively(); },
         "code object is not signed at all"},
        {"entry edited in the seal",
         [](const File& b)
         {
             const auto seal = b.getChildFile("Contents/_CodeSignature/CodeResources");
             // Every plain file's mark becomes the one for an executable, which leaves the line's
             // layout intact but no longer matches what was signed.
             writeText(seal, readText(seal).replace("file - ", "file x "));
         },
         "invalid signature"},
        {"seal truncated",
         [](const File& b)
         {
             const auto seal = b.getChildFile("Contents/_CodeSignature/CodeResources");
             // This cuts the final newline and the nine characters before it.
             writeText(seal, readText(seal).dropLastCharacters(10));
         },
         "invalid signature"},
        {"seal replaced by a folder",
         [](const File& b)
         {
             const auto seal = b.getChildFile("Contents/_CodeSignature/CodeResources");
             // The file must be deleted before a folder can take its name. Something does exist at
             // that path, so the answer is an invalid signature, not an unsigned bundle.
             seal.deleteFile();
             seal.createDirectory();
         },
         "invalid signature"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        const auto bundle = sealedBundle();
        c.apply(bundle);
        String output;
        EXPECT_FALSE(verifyBundle(bundle, &output));
        // Matching from the start makes the reason follow the path directly, with nothing printed
        // ahead of it.
        EXPECT_TRUE(output.startsWith(bundle.getFullPathName() + ": " + c.expected)) << output;
    }
}

// verifyBundle takes no key, so a bundle sealed again by someone else still verifies. The team
// shown by display is what tells the two apart.
TEST_F(CodesignTest, ASealReSignedByAnotherKeyShowsAnotherTeam)
{
    const auto bundle = sealedBundle();
    EXPECT_TRUE(display(bundle).contains("TeamIdentifier=" + teamOfKey(key) + "\n"));

    ASSERT_TRUE(sealBundle(bundle, otherKey));
    EXPECT_TRUE(verifyBundle(bundle));
    const auto shown = display(bundle);
    EXPECT_TRUE(shown.contains("TeamIdentifier=" + teamOfKey(otherKey) + "\n")) << shown;
    // If both keys gave the same team, the two checks above would prove nothing.
    EXPECT_NE(teamOfKey(key), teamOfKey(otherKey));
}

TEST_F(CodesignTest, ASealWhoseKeyWasSwappedWithoutReSigningFails)
{
    // Claiming another team by putting its public key into a seal made with our own key.
    const auto theirs = sealedBundle("Theirs.vst3");
    ASSERT_TRUE(sealBundle(theirs, otherKey));
    // Index 2 is the third line. StringArray gives an empty string for an index out of range, so
    // the check on the next line also catches a seal that is too short.
    const auto theirKeyLine = juce::StringArray::fromLines(sealOf(theirs))[2];
    ASSERT_TRUE(theirKeyLine.startsWith("key "));

    const auto bundle = sealedBundle();
    auto lines = juce::StringArray::fromLines(sealOf(bundle));
    lines.set(2, theirKeyLine);
    const auto forged = lines.joinIntoString("\n"); // the last, empty element keeps the final newline
    writeText(bundle.getChildFile("Contents/_CodeSignature/CodeResources"), forged);
    // Parsing must succeed first; otherwise a layout error could be what makes verifyBundle refuse
    // the bundle below.
    const auto parsed = seal::parse(forged.toStdString());
    ASSERT_TRUE(parsed.has_value()) << "well formed, so only the signature can catch it";
    EXPECT_FALSE(seal::signatureValid(*parsed));

    String output;
    EXPECT_FALSE(verifyBundle(bundle, &output));
    EXPECT_TRUE(output.contains("invalid signature")) << output;
    // A team is shown only when the signature holds, so display must fall back to "not set" and
    // not repeat the claimed key's team.
    const auto shown = display(bundle);
    EXPECT_TRUE(shown.contains("TeamIdentifier=not set\n")) << shown;
    EXPECT_FALSE(shown.contains(teamOfKey(otherKey))) << shown;
}

TEST_F(CodesignTest, DisplayNamesExecutableIdentifierFormatAndTeam)
{
    const auto app = sealedBundle("Aurora.app");
    const auto shown = display(app);
    // Contains on a StringArray compares whole lines. The plain literals are wrapped in String
    // because all items of the list need one type.
    for (const auto& line : {"Executable=" + app.getFullPathName() + "/Contents/MacOS/Aurora",
                             String("Identifier=com.example.aurora"), String("Format=app bundle"),
                             "TeamIdentifier=" + teamOfKey(key)})
        EXPECT_TRUE(juce::StringArray::fromLines(shown).contains(line)) << line << " in\n" << shown;

    // The same shape with another extension is called a bundle and not an app bundle. The newlines
    // on both sides make this a whole-line match.
    EXPECT_TRUE(display(sealedBundle("Aurora.vst3")).contains("\nFormat=bundle\n"));
    // Ten characters of the Base32 alphabet, A to Z and 2 to 7, carry 50 bits.
    EXPECT_EQ(teamOfKey(key).length(), 10);
    EXPECT_TRUE(teamOfKey(key).containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"));
}

TEST_F(CodesignTest, AnUnsealedBundleHasNoTeam)
{
    const auto bundle = makeBundle(temp / "Plain.app", shape);
    const auto shown = display(bundle);
    // The identifier is shown even without a seal; only the team depends on one.
    EXPECT_TRUE(shown.contains("Identifier=com.example.aurora\n")) << shown;
    EXPECT_TRUE(shown.contains("TeamIdentifier=not set\n")) << shown;

    String output;
    EXPECT_FALSE(verifyBundle(bundle, &output));
    EXPECT_EQ(output.trim(), bundle.getFullPathName() + ": code object is not signed at all");
}

TEST_F(CodesignTest, RefusesToSealOrPassALinkLeavingTheBundle)
{
    // The first ".." leads from Contents to the bundle's root, and the second already leaves it.
    shape.linkTarget = "../../../etc";
    const auto bundle = makeBundle(temp / "Leaky.vst3", shape);
    String output;
    EXPECT_FALSE(sealBundle(bundle, key, &output));
    EXPECT_TRUE(output.contains("points outside the bundle")) << output;
    // A refused sealing must not leave a seal behind.
    EXPECT_FALSE(bundle.getChildFile("Contents/_CodeSignature/CodeResources").exists());

    // A sealed in-bundle link can't be turned into one that leaves, even keeping the seal's text.
    shape.linkTarget = "Resources";
    // The shape has to be harmless again here, as sealedBundle expects sealing to succeed.
    const auto sealed = sealedBundle();
    const auto link = sealed.getChildFile("Contents/Current");
    link.deleteFile();
    ASSERT_EQ(symlink("/etc", link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(verifyBundle(sealed, &output));
}

// Openssl writes three keys: one of another algorithm, one of the right algorithm behind a pass
// phrase, and a plain one that must work although makeKey didn't make it.
TEST_F(CodesignTest, SignsOnlyWithAnEd25519PrivateKey)
{
    const auto bundle = makeBundle(temp / "Aurora.vst3", shape);
    const auto rsa = temp / "rsa.pem";
    ASSERT_EQ(runProgram({"openssl", "genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024",
                          "-out", rsa.getFullPathName()}),
              0);
    const auto encrypted = temp / "encrypted.pem";
    // No message is checked for this key below, so a file that was never written would look like
    // the right refusal. The ASSERT rules that out.
    ASSERT_EQ(runProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-aes-128-cbc", "-pass",
                          "pass:secret", "-out", encrypted.getFullPathName()}),
              0);
    const auto fromCli = temp / "cli.pem";
    ASSERT_EQ(runProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-out", fromCli.getFullPathName()}),
              0);

    String output;
    EXPECT_FALSE(sealBundle(bundle, rsa, &output));
    EXPECT_TRUE(output.contains("not an Ed25519 key")) << output;
    EXPECT_FALSE(sealBundle(bundle, encrypted, &output)); // fails rather than asking for a pass phrase
    EXPECT_FALSE(sealBundle(bundle, temp / "missing.pem", &output));
    // After three refusals not even the seal's folder may exist.
    EXPECT_FALSE(bundle.getChildFile("Contents/_CodeSignature").exists());

    ASSERT_TRUE(sealBundle(bundle, fromCli, &output)) << output;
    EXPECT_TRUE(verifyBundle(bundle));
}

TEST_F(CodesignTest, AnswersOnlyItsOwnCommandLines)
{
    const auto bundle = sealedBundle();
    const auto path = bundle.getFullPathName();
    // In turn: no arguments, no path, two paths, an option it doesn't offer, and two actions at
    // once.
    const juce::StringArray refused[] = {
        {codesign()},
        {codesign(), "--verify"},
        {codesign(), "--verify", path, path},
        {codesign(), "--remove-signature", path},
        {codesign(), "--verify", "--sign", key.getFullPathName(), path},
    };
    for (const auto& command : refused)
    {
        SCOPED_TRACE(command.joinIntoString(" "));
        String output;
        // Here the exit code need only differ from 0, while the missing bundle below must give
        // exactly 1.
        EXPECT_NE(runProgram(command, &output), 0);
        EXPECT_TRUE(output.startsWith("codesign: ")) << output;
        // Trimming removes the final newline, so finding no other means that the message is a
        // single line.
        EXPECT_EQ(output.trim().indexOfChar('\n'), -1) << output;
    }
    String output;
    EXPECT_EQ(runProgram({codesign(), "--verify", (temp / "missing.vst3").getFullPathName()}, &output), 1);
    EXPECT_TRUE(output.contains("No such file or directory")) << output;
}
} // namespace
} // namespace lumaret::test
