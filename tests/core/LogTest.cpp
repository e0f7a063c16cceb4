/*
 * Drives the log through its public calls and judges it by the files it leaves in the sandbox's
 * data folder. Several tests write numbered lines, read them back through shared helpers and
 * compare the numbers, so that a lost, doubled or torn line shows up. Private mounts provide a
 * full or a read-only disk; the log has to outlast these and, once it can write again, say how
 * many lines it dropped.
 */
#include "core/Log.h"

#include "support/PrivateMounts.h"
#include "support/TestSupport.h"

#include <thread>

namespace lumaret::test
{
namespace
{
class Log : public Sandbox
{
protected:
    File logs = dataDir.getChildFile("Logs");

    static StringArray linesOf(const File& file)
    {
        StringArray lines;
        lines.addLines(readText(file));
        lines.removeEmptyStrings();
        return lines;
    }

    /** The numbers of the lines "line <n> …" in the file, in file order. */
    static juce::Array<int> numbersIn(const File& file)
    {
        juce::Array<int> numbers;
        for (const auto& line : linesOf(file))
            if (line.contains(" line "))
                numbers.add(line.fromFirstOccurrenceOf(" line ", false, false).getIntValue());
        return numbers;
    }

    static String padding() { return String::repeatedString("x", 200); }
};

TEST_F(Log, LinesCarryTimeProcessLevelAndOneLineOfText)
{
    log::error("Install nova failed:\nthe disk\r\nis full");

    EXPECT_EQ(log::currentFile(), logs.getChildFile("Lumaret.log"));
    const auto lines = linesOf(log::currentFile());
    ASSERT_EQ(lines.size(), 1);
    const auto fields = StringArray::fromTokens(lines[0], " ", "");
    ASSERT_GE(fields.size(), 4);
    const auto time = juce::Time::fromISO8601(fields[0]);
    EXPECT_TRUE(fields[0].endsWith("Z")) << fields[0];
    EXPECT_LT(std::abs(time.toMilliseconds() - juce::Time::currentTimeMillis()), 60 * 1000) << fields[0];
    EXPECT_EQ(fields[1], String(getpid()));
    // The lone line feed becomes one space and the "\r\n" two, one for each character, hence the
    // double space before "is".
    EXPECT_EQ(lines[0].fromFirstOccurrenceOf(fields[1] + " ", false, false),
              "ERROR Install nova failed: the disk  is full");
}

TEST_F(Log, RotatesAtAboutOneMegabyteKeepingThreeOlderFiles)
{
    // About 5.5 MB: more than the current file and the three kept ones can hold.
    const int count = 5500 * 1024 / 250;
    // The count is 5632000 / 250 = 22528 lines. Four files of about a megabyte hold some 4 MB of
    // them, so the first ones must go.
    for (int n = 1; n <= count; ++n)
        log::info("line " + String(n) + " " + padding());

    juce::Array<int> all;
    for (const auto& name : {"Lumaret.3.log", "Lumaret.2.log", "Lumaret.1.log", "Lumaret.log"})
    {
        const auto file = logs.getChildFile(name);
        ASSERT_TRUE(file.existsAsFile()) << name;
        EXPECT_LE(file.getSize(), log::rotateAtBytes) << name;
        if (String(name) != "Lumaret.log")
        {
            // A rotated file has to end less than 1024 bytes short of the limit: the log moves on
            // only when the next line, about 250 bytes, no longer fits.
            EXPECT_GT(file.getSize(), log::rotateAtBytes - 1024) << name;
        }
        all.addArray(numbersIn(file));
    }
    EXPECT_FALSE(logs.getChildFile("Lumaret.4.log").exists());
    // The newest lines, without a gap or a repeat across the files; the oldest are gone.
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.getLast(), count);
    EXPECT_GT(all.getFirst(), 1);
    for (int i = 1; i < all.size(); ++i)
        ASSERT_EQ(all[i], all[i - 1] + 1) << i;
}

TEST_F(Log, LinesFromManyThreadsArriveWholeAndOnce)
{
    // 8 × 400 lines of about 110 bytes come to some 350 KB, well below the rotation size, so the
    // current file alone holds them all.
    const int threads = 8, each = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [t]
            {
                // Each thread has its own block of numbers: thread 2 writes 800 to 1199. Together
                // they cover 0 to 3199 once.
                for (int n = 0; n < each; ++n)
                    log::info("line " + String(t * each + n) + " " + padding().substring(0, 60));
            });
    for (auto& worker : workers)
        worker.join();

    auto numbers = numbersIn(log::currentFile());
    numbers.sort();
    ASSERT_EQ(numbers.size(), threads * each);
    for (int i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], i);
    for (const auto& line : linesOf(log::currentFile()))
        ASSERT_TRUE(line.endsWith(padding().substring(0, 60))) << line;
}

TEST_F(Log, AFullDiskDropsLinesAndLoggingGoesOnOnceThereIsRoom)
{
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            mounts.smallFileSystem(logs, 1536 * 1024);
            // Fills the disk with the log itself: it rotates once, then finds no room.
            const int count = 2000 * 1024 / 250;
            // 8192 lines are about 2000 KB against 1536 KB of disk: the first megabyte ends up in
            // Lumaret.1.log, and the current file gets what room is left.
            for (int n = 1; n <= count; ++n)
                log::info("line " + String(n) + " " + padding());
            const auto current = log::currentFile();
            ASSERT_TRUE(logs.getChildFile("Lumaret.1.log").existsAsFile());
            const auto numbers = numbersIn(current);
            ASSERT_FALSE(numbers.isEmpty());
            EXPECT_LT(numbers.getLast(), count) << "the disk never filled";
            // No line is cut off where the disk ran full.
            for (const auto& line : linesOf(current))
                ASSERT_TRUE(line.endsWith(padding())) << line;

            // Removing the rotated file frees about a megabyte. The next call then has room for
            // two lines: first the note of the losses, then its own text.
            logs.getChildFile("Lumaret.1.log").deleteFile();
            log::info("line " + String(count + 1) + " " + padding());
            const auto lines = linesOf(current);
            ASSERT_GE(lines.size(), 2);
            EXPECT_TRUE(lines[lines.size() - 2].contains(" earlier lines could not be written"))
                << lines[lines.size() - 2];
            EXPECT_EQ(numbersIn(current).getLast(), count + 1);

            // The log lets go of its file once the data folder is elsewhere.
            const ScopedEnv elsewhere("LUMARET_DATA_DIR", (temp / "other").getFullPathName());
            // This line makes the log open a file in the other folder; one still open under `logs`
            // would keep that file system busy when it is unmounted.
            log::info("elsewhere");
            mounts.unmount(logs);
        });
}

TEST_F(Log, AnUnwritableFolderLosesLinesButNothingElse)
{
    log::info("before");
    const auto current = log::currentFile();
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // With its file gone the log has to create a new one, which the read-only folder
            // refuses. "before" goes with the file, so only the note and "after" remain at the
            // end.
            current.deleteFile();
            mounts.readOnly(logs);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            for (int n = 0; n < 1000; ++n)
                log::info("line " + String(n));
            EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
            EXPECT_FALSE(current.exists());
            mounts.unmount(logs);
        });
    log::info("after");
    const auto lines = linesOf(current);
    ASSERT_EQ(lines.size(), 2) << lines.joinIntoString("\n");
    EXPECT_TRUE(lines[0].endsWith("1000 earlier lines could not be written")) << lines[0];
    EXPECT_TRUE(lines[1].endsWith(" after")) << lines[1];
}

TEST_F(Log, TheNoteOfLostLinesComesOnceAndAgainOnlyAfterNewLosses)
{
    log::info("one");
    const auto current = log::currentFile();
    const auto aside = logs.getChildFile("aside.log");
    // The file moves aside and the folder becomes read-only: the log can't open it again.
    const auto lose = [&](int count)
    {
        ASSERT_TRUE(current.moveFileTo(aside));
        PrivateMounts::run(
            [&](PrivateMounts& mounts)
            {
                mounts.readOnly(logs);
                for (int n = 0; n < count; ++n)
                    log::info("lost");
                mounts.unmount(logs);
            });
        ASSERT_TRUE(aside.moveFileTo(current));
    };

    // The count starts afresh after each note: the second one says 2, not 5, and "three" gets none
    // because nothing was lost since "two".
    lose(3);
    log::info("two");
    log::info("three");
    lose(2);
    log::info("four");

    StringArray texts;
    // Cuts off time and process, then six characters: the level in a five-character column and a
    // blank.
    for (const auto& line : linesOf(current))
        texts.add(line.fromFirstOccurrenceOf(String(getpid()) + " ", false, false).substring(6));
    EXPECT_EQ(texts, StringArray({"one", "3 earlier lines could not be written", "two", "three",
                                  "2 earlier lines could not be written", "four"}))
        << texts.joinIntoString(" | ");
}

TEST(LogFigures, SizesAndSpeedsReadAsPeopleWriteThem)
{
    // Below 1024 the plain count is shown. 1536 / 1024 gives 1.5 with one decimal, while 340 has
    // none. The cast keeps 3 << 30 from overflowing a 32-bit int.
    const std::vector<std::pair<int64, String>> cases{
        {0, "0 bytes"},         {1023, "1023 bytes"},        {1536, "1.5 KB"},
        {340 * 1024, "340 KB"}, {5 * 1024 * 1024, "5.0 MB"}, {(int64)3 << 30, "3.0 GB"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(log::bytes(count), text) << count;
    EXPECT_EQ(log::speed(20 * 1024 * 1024, 2.0), "10 MB/s");
    EXPECT_EQ(log::speed(100, 0.0), "?/s");
}
} // namespace
} // namespace lumaret::test
