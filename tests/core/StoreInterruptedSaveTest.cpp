#include "core/Store.h"

#include "support/TestSupport.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumaret
{
namespace
{
/** Receipts enough to make a state file of about `count` times 250 bytes. */
Store storeWith(const File& stateFile, int count, const String& version)
{
    Store store(stateFile);
    for (int i = 0; i < count; ++i)
    {
        const auto id = "product-" + String(i).paddedLeft('0', 5);
        store.installed[id] = {version,
                               {"/Library/Audio/Plug-Ins/VST3/" + id + ".vst3",
                                "/Library/Audio/Plug-Ins/Components/" + id + ".component"},
                               {}};
    }
    return store;
}

/** Everything one open of the file reads. (The framework's readers ask the path for the size
    while reading, so they can mix two files when it is replaced meanwhile.) */
std::string bytesOf(const File& file)
{
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StoreInterruptedSave : public test::Sandbox
{
protected:
    File stateFile = dataDir.getChildFile("state.json");
};

struct Interruption
{
    const char* name;
    rlim_t fileSizeLimit;
    bool processDies; // killed at the limit (a crash) rather than told the disk is full
};

void PrintTo(const Interruption& interruption, std::ostream* out)
{
    *out << interruption.name;
}

class StoreSaveCutShort : public StoreInterruptedSave, public ::testing::WithParamInterface<Interruption>
{
};

TEST_P(StoreSaveCutShort, LeavesThePreviousFileByteForByte)
{
    ASSERT_TRUE(storeWith(stateFile, 3, "1.0.0").save());
    const auto previous = bytesOf(stateFile);
    ASSERT_GT(previous.size(), 0u);

    // A save far longer than the child may write: it is stopped part-way through.
    const auto store = storeWith(stateFile, 200, "2.0.0");
    const auto limit = GetParam().fileSizeLimit;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (!GetParam().processDies)
            std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        const rlimit small{limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        _exit(store.save() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    if (GetParam().processDies)
    {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    }
    else
    {
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the failed save reports failure";
        // Nothing of the failed attempt is left beside the file.
        EXPECT_EQ(dataDir.getNumberOfChildFiles(File::findFilesAndDirectories), 1);
    }
    EXPECT_TRUE(bytesOf(stateFile) == previous) << "state.json now holds:\n" << test::readText(stateFile);

    Store again(stateFile);
    again.load();
    EXPECT_EQ(again.installed.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Table, StoreSaveCutShort,
                         // A write that only partly fits is cut short without a signal; one that
                         // starts at the limit kills the process.
                         ::testing::Values(Interruption{"DiskFull", 4096, false},
                                           Interruption{"ProcessDies", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreInterruptedSave, ReaderNeverSeesAHalfWrittenFile)
{
    // Two large documents saved in turn, read back all the while by another thread.
    const auto first = storeWith(stateFile, 800, "1.0.0"), second = storeWith(stateFile, 1000, "2.0.0");
    ASSERT_TRUE(second.save());
    const auto secondBytes = bytesOf(stateFile);
    ASSERT_TRUE(first.save());
    const auto firstBytes = bytesOf(stateFile);
    ASSERT_GT(firstBytes.size(), 100000u);

    std::atomic<bool> saving{true};
    std::atomic<int> reads{0}, halfWritten{0};
    size_t seenSize = 0;
    std::thread reader(
        [&]
        {
            while (saving)
            {
                const auto seen = bytesOf(stateFile);
                ++reads;
                if (seen != firstBytes && seen != secondBytes)
                {
                    seenSize = seen.size();
                    ++halfWritten;
                }
            }
        });

    bool allSaved = true;
    for (int i = 0; i < 100 && halfWritten == 0; ++i)
        allSaved = (i % 2 == 0 ? second : first).save() && allSaved;
    saving = false;
    reader.join();

    EXPECT_TRUE(allSaved);
    EXPECT_EQ(halfWritten, 0) << "a reader saw " << seenSize << " bytes";
    EXPECT_GT(reads, 10);
}
} // namespace
} // namespace lumaret
