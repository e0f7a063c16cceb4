/*
 * Runs the PlistBuddy helper on a sample property list and checks the text it prints, its exit
 * code and its reasons for failing. The fixture writes the sample to a new file for each test, and
 * print passes one command to the helper. Successful prints are compared in full, while failures
 * are matched on part of the message.
 */
#include "support/TestSupport.h"

#include "core/Processes.h"

namespace lumaret::test
{
namespace
{
// Holds strings, numbers, booleans, data, an array and a nested dictionary, with escaped
// characters in one string and the data split over two lines. The expected values in the first
// test follow from this text, so change both together.
const char* samplePlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>audio.lumaret.manager</string>
    <key>CFBundleShortVersionString</key>
    <string>1.0.3</string>
    <key>Copyright</key>
    <string>Sound &amp; Light &lt;2024&gt;</string>
    <key>Count</key>
    <integer>42</integer>
    <key>Ratio</key>
    <real>1.5</real>
    <key>Enabled</key>
    <true/>
    <key>Hidden</key>
    <false/>
    <key>Blob</key>
    <data>
    aGVs
    bG8=
    </data>
    <key>Archs</key>
    <array>
        <string>arm64</string>
        <string>x86_64</string>
    </array>
    <key>Document</key>
    <dict>
        <key>Role</key>
        <string>Viewer</string>
    </dict>
</dict>
</plist>
)";

class PlistBuddyTest : public Sandbox
{
protected:
    // The member plist is set before this body runs, so its path is ready here.
    PlistBuddyTest() { writeText(plist, samplePlist); }

    // The whole command, spaces included, travels as a single argument after -c. The result is the
    // helper's exit code.
    int print(const String& command, const File& file, String* output)
    {
        return runProgram({helpersDir().getChildFile("PlistBuddy").getFullPathName(), "-c", command,
                           file.getFullPathName()},
                          output);
    }

    File plist = temp / "Lumaret.app/Contents/Info.plist";
};

TEST_F(PlistBuddyTest, PrintsValuesFollowedByANewline)
{
    // Entities come back as plain characters, split data is joined into one line, and the contents
    // of containers are indented by four spaces. Array positions count from zero, so :Archs:1 is
    // the second item, x86_64.
    const struct
    {
        const char* key;
        const char* printed;
    } cases[] = {
        {":CFBundleIdentifier", "audio.lumaret.manager"},
        {":CFBundleShortVersionString", "1.0.3"},
        {":Copyright", "Sound & Light <2024>"},
        {":Count", "42"},
        {":Ratio", "1.5"},
        {":Enabled", "true"},
        {":Hidden", "false"},
        {":Blob", "aGVsbG8="},
        {":Archs", "Array {\n    arm64\n    x86_64\n}"},
        {":Archs:1", "x86_64"},
        {":Document", "Dict {\n    Role = Viewer\n}"},
        {":Document:Role", "Viewer"},
    };
    for (const auto& c : cases)
    {
        String output;
        EXPECT_EQ(print(String("Print ") + c.key, plist, &output), 0) << c.key;
        // Comparing for equality shows that exactly one newline follows the value and nothing
        // precedes it.
        EXPECT_EQ(output, String(c.printed) + "\n") << c.key;
    }
}

TEST_F(PlistBuddyTest, TheAppReadsAValueThroughTheMacToolPath)
{
    const auto run = lumaret::runProgram(
        {"/usr/libexec/PlistBuddy", "-c", "Print :CFBundleShortVersionString", plist.getFullPathName()},
        10000);
    EXPECT_EQ(run.exitCode, 0);
    // The newline is still part of the output here, so code that uses the value has to remove it.
    EXPECT_EQ(run.output, "1.0.3\n");
}

TEST_F(PlistBuddyTest, FailsWithAReasonForMissingKeysFilesAndNonPlists)
{
    // Three files that exist but can't be used: plain text, a binary list recognisable by its
    // bplist00 header, and XML of another kind. The binary one has its own reason, so it can be
    // told from an unreadable file.
    const auto text = temp / "notes.txt";
    writeText(text, "CFBundleIdentifier = audio.lumaret.manager");
    const auto binary = temp / "binary.plist";
    writeText(binary, "bplist00 and some bytes");
    const auto otherXml = temp / "other.xml";
    writeText(otherXml, "<html><body/></html>");

    // Besides a missing key, the cases try position 7 in an array of two and a step into a string,
    // which has no children. A missing file is worded differently from a missing key.
    const struct
    {
        const char* command;
        File file;
        const char* reason;
    } cases[] = {
        {"Print :Missing", plist, "Does Not Exist"},
        {"Print :Archs:7", plist, "Does Not Exist"},
        {"Print :CFBundleIdentifier:Deeper", plist, "Does Not Exist"},
        {"Print :CFBundleIdentifier", temp / "nothing.plist", "Doesn't Exist"},
        {"Print :CFBundleIdentifier", text, "Error Reading File"},
        {"Print :CFBundleIdentifier", otherXml, "Error Reading File"},
        {"Print :CFBundleIdentifier", binary, "not supported"},
        {"Set :CFBundleIdentifier evil", plist, "only the Print command"},
        {"Delete :CFBundleIdentifier", plist, "only the Print command"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        String output;
        EXPECT_EQ(print(c.command, c.file, &output), 1);
        EXPECT_TRUE(output.contains(c.reason)) << output;
    }
    // The Set and Delete commands above were aimed at this key, so its value shows that neither
    // touched the file.
    EXPECT_TRUE(readText(plist).contains("audio.lumaret.manager"));
}
} // namespace
} // namespace lumaret::test
