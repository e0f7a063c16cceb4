/*
 * Compares sha256Of with known digests and with the sha256sum tool, and pins down its failure
 * rule: an empty string stands for a missing file, a folder or a cancelled run.
 */
#include "core/Sha256.h"

#include "support/TestSupport.h"

namespace lumaret::test
{
namespace
{
class Sha256 : public Sandbox
{
};

TEST_F(Sha256, KnownDigestsInLowerCase)
{
    writeText(temp / "empty", "");
    writeText(temp / "abc", "abc");
    // An empty file is not a failure: it has a digest of its own.
    EXPECT_EQ(sha256Of(temp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Of(temp / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(Sha256, LargeFileAgreesWithSha256sum)
{
    // Several read blocks and a ragged end.
    const auto file = temp / "large.bin";
    {
        juce::FileOutputStream out(file);
        juce::Random random(42);
        // Writes 3145728 + 12345 = 3158073 bytes. The seed is fixed, so each run hashes the same
        // data, and the end of the block closes the stream before the file is read.
        for (int i = 0; i < (3 << 20) + 12345; ++i)
            out.writeByte((char)random.nextInt(256));
    }
    String output;
    ASSERT_EQ(runProgram({"sha256sum", file.getFullPathName()}, &output), 0);
    EXPECT_EQ(sha256Of(file), output.upToFirstOccurrenceOf(" ", false, false));
}

// A package checked again after a cancel: the digest of a large file stops between blocks.
TEST_F(Sha256, ACancelledDigestGivesNothing)
{
    const auto file = temp / "big";
    const auto noise = randomBytes(3 * 1024 * 1024);
    ASSERT_TRUE(file.replaceWithData(noise.data(), noise.size()));
    const CancelToken cancel;
    // A token that isn't cancelled changes nothing: 32 bytes come back as 64 hex digits.
    EXPECT_EQ(sha256Of(file, cancel).length(), 64);
    cancel.cancel();
    EXPECT_TRUE(sha256Of(file, cancel).isEmpty());
}

TEST_F(Sha256, UnreadableFileGivesNothing)
{
    EXPECT_EQ(sha256Of(temp / "missing"), "");
    EXPECT_EQ(sha256Of(temp.path()), "");
}
} // namespace
} // namespace lumaret::test
