/*
 * Checks how receipts of installed products go to a JSON state file and come back through load,
 * save and record. Many tests put raw text in state.json first, then open a second Store on the
 * same path, so that the result is judged from disk and not from memory. load takes what it can
 * read and flags damage, save replaces the file with the receipts in memory, and record changes
 * one entry on top of what the file holds at that moment. The last test lets several threads
 * record at once.
 */
#include "core/Store.h"

#include "core/Json.h"

#include "support/PrivateMounts.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace lumaret
{
namespace
{
using test::readText;
using test::writeText;

class StoreFile : public test::Sandbox
{
protected:
    File stateFile = dataDir.getChildFile("state.json");

    // The file type bits of st_mode are masked off, so a regular file that only its owner may read
    // and write compares equal to 0600. info starts zeroed: when stat fails, for instance because
    // the file is missing, the result is 0 and can't pass for the expected mode.
    int modeOf(const File& f)
    {
        struct stat info
        {
        };
        stat(f.getFullPathName().toRawUTF8(), &info);
        return (int)(info.st_mode & 0777);
    }
};

TEST_F(StoreFile, NoFileLoadsEmptyAndFirstSaveCreatesItPrivate)
{
    Store store(stateFile);
    store.load();
    EXPECT_TRUE(store.installed.empty());
    EXPECT_FALSE(dataDir.exists()); // nothing is read or made before the save

    EXPECT_TRUE(store.save());
    EXPECT_TRUE(stateFile.existsAsFile());
    EXPECT_EQ(modeOf(stateFile), 0600);
}

TEST_F(StoreFile, SavesInIdOrderWithCrLfAndExactLayout)
{
    Store store(stateFile);
    store.installed["zeta"] = {"2.0.0", {"/p/Z.vst3"}, {}};
    store.installed["Alpha"] = {"1.0.0", {"/p/A.vst3", "/p/A.app"}, {"/s/A.lnk"}};
    ASSERT_TRUE(store.save());

    const auto bytes = readText(stateFile);
    EXPECT_FALSE(bytes.startsWithChar(0xfeff));
    // The first LF must sit right behind the first CR. With no line break at all both searches
    // give -1, and -1 is not -1 + 1, so a one-line file fails here too.
    EXPECT_EQ(bytes.indexOf("\n"), bytes.indexOf("\r\n") + 1) << "line breaks are CR LF";
    // With the CR LF pairs taken out, an LF still left is a bare one further down, which the check
    // of the first break can't see.
    EXPECT_FALSE(bytes.replace("\r\n", "").containsChar('\n'));
    EXPECT_TRUE(bytes.contains("\r\n")) << "multi-line layout";

    // Members in their fixed order, receipts in ascending id order ("Alpha" < "zeta").
    const auto order = {"\"version\": 1", "\"installed\"", "\"Alpha\"",    "\"version\": \"1.0.0\"",
                        "\"paths\"",      "\"/p/A.vst3\"", "\"/p/A.app\"", "\"shortcuts\"",
                        "\"/s/A.lnk\"",   "\"zeta\"",      "\"2.0.0\""};
    int at = -1;
    for (auto* piece : order)
    {
        // The search starts one past the start of the previous hit, so a piece counts only where
        // it follows the one before. A missing piece gives -1, which is not greater than at, not
        // even for the first piece, where at is -1 as well.
        const int next = bytes.indexOf(at + 1, piece);
        EXPECT_GT(next, at) << piece;
        at = next;
    }

    Store again(stateFile);
    again.load();
    ASSERT_EQ(again.installed.size(), 2u);
    EXPECT_EQ(again.installed["Alpha"].paths, StringArray({"/p/A.vst3", "/p/A.app"}));
    EXPECT_EQ(again.installed["Alpha"].shortcuts, StringArray({"/s/A.lnk"}));
    EXPECT_EQ(again.installed["zeta"].version, "2.0.0");
}

TEST_F(StoreFile, SaveNarrowsPermissionsAndLeavesNoTemporaryFile)
{
    writeText(stateFile, "{}");
    // The file starts out readable by group and others, so 0600 afterwards shows that saving over
    // an existing file narrows its mode and doesn't carry the old one over.
    chmod(stateFile.getFullPathName().toRawUTF8(), 0644);
    Store store(stateFile);
    store.installed["x"] = {"1", {}, {}};
    ASSERT_TRUE(store.save());
    EXPECT_EQ(modeOf(stateFile), 0600);
    // Counted twice, without and with hidden files: a leftover with a leading dot would pass the
    // first count and turn the second into 2.
    EXPECT_EQ(dataDir.getNumberOfChildFiles(File::findFilesAndDirectories | File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(dataDir.getNumberOfChildFiles(File::findFilesAndDirectories, "*"), 1);
}

// One row of the load table: the text put in the state file and what load must make of it. version
// and paths are looked at only when receipts is above 0, so rows without receipts fill them with
// "" and 0.
struct LoadCase
{
    const char* name;
    const char* text;
    size_t receipts;
    const char* version; // of receipt "p", when there is one
    int paths;           // of receipt "p"
    bool damaged;        // kept beside itself
};

class StoreLoad : public StoreFile, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(StoreLoad, IsForgiving)
{
    const auto& c = GetParam();
    writeText(stateFile, c.text);
    Store store(stateFile);
    store.load();
    EXPECT_EQ(store.installed.size(), c.receipts);
    // operator[] adds an empty receipt when "p" is missing, so it is used only after the size
    // check and only where a receipt is expected.
    if (c.receipts > 0)
    {
        EXPECT_EQ(store.installed["p"].version, c.version);
        EXPECT_EQ(store.installed["p"].paths.size(), c.paths);
    }
    EXPECT_EQ(store.damaged, c.damaged);
    const auto copy = dataDir.getChildFile("state.json.damaged");
    EXPECT_EQ(copy.existsAsFile(), c.damaged);
    if (c.damaged)
    {
        EXPECT_EQ(readText(copy), c.text);
    }
}

// Damage and loss are separate. Text that doesn't parse, or an installed member of the wrong type,
// gives no receipts, while a fault inside one receipt keeps the rest of it: the number 2 as
// version reads as "2" with both paths, and paths given as a string leave version "1.0" with 0
// paths. Those still count as damaged. A receipt without shortcuts is whole, and CR LF line breaks
// are no damage.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreLoad,
    ::testing::Values(
        LoadCase{"notJson", "this is not json {", 0, "", 0, true},
        LoadCase{"cutShort", R"({"version": 1, "installed": {"p": {"version": "1.0", "paths": ["/a)", 0, "",
                 0, true},
        LoadCase{"trailingComma", R"({"installed":{"p":{"version":"1.0","paths":["/a"],}}})", 0, "", 0, true},
        LoadCase{"installedArray", R"({"version":1,"installed":[{"version":"1"}]})", 0, "", 0, true},
        LoadCase{"pathsString", R"({"installed":{"p":{"version":"1.0","paths":"/a"}}})", 1, "1.0", 0, true},
        LoadCase{"versionNumber", R"({"installed":{"p":{"version":2,"paths":["/a","/b"]}}})", 1, "2", 2,
                 true},
        LoadCase{"receiptNotObject", R"({"installed":{"p":"1.0"}})", 1, "", 0, true},
        LoadCase{"crlfLayout",
                 "{\r\n \"installed\": {\r\n  \"p\": {\"version\": \"3\", \"paths\": [\"/a\"]}}}", 1, "3", 1,
                 false},
        LoadCase{"noShortcuts", R"({"installed":{"p":{"version":"3","paths":[]}}})", 1, "3", 0, false},
        LoadCase{"topLevelArray", R"([1,2])", 0, "", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged state file once lost every receipt to the next install's save.
TEST_F(StoreFile, ADamagedFileIsKeptBeforeTheFirstSaveReplacesIt)
{
    // Cut off inside the second receipt, so the text as a whole doesn't parse and aurora is lost
    // to the store as well. Only the copy beside the state file still has it.
    const String damaged =
        R"({"version": 1, "installed": {"aurora": {"version": "1.2.0", "paths": ["/p/A.vst3"]}, "halo": {"ver)";
    writeText(stateFile, damaged);
    Store store(stateFile);
    store.load();
    EXPECT_TRUE(store.damaged);
    store.installed["orbit"] = {"2.0.0", {"/p/O.vst3"}, {}};
    ASSERT_TRUE(store.save());

    EXPECT_EQ(readText(dataDir.getChildFile("state.json.damaged")), damaged);
    EXPECT_TRUE(json::parse(readText(stateFile))["installed"]["orbit"].isObject());
    Store again(stateFile);
    again.load();
    EXPECT_FALSE(again.damaged);
}

// Damaged again and again: the newest few stay, the same bytes only once.
TEST_F(StoreFile, TheNewestDamagedCopiesStay)
{
    // Five damaged loads, four different texts. "second {" comes twice in a row and takes one
    // place only, so the copies end as fourth, third, second from newest to oldest. "first {" has
    // dropped out, and there is no fourth copy.
    for (const auto* text : {"first {", "second {", "second {", "third {", "fourth {"})
    {
        writeText(stateFile, text);
        Store store(stateFile);
        store.load();
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(readText(dataDir.getChildFile("state.json.damaged")), "fourth {");
    EXPECT_EQ(readText(dataDir.getChildFile("state.json.damaged.1")), "third {");
    EXPECT_EQ(readText(dataDir.getChildFile("state.json.damaged.2")), "second {");
    EXPECT_FALSE(dataDir.getChildFile("state.json.damaged.3").exists());
}

TEST_F(StoreFile, OtherTopLevelMembersAreDroppedOnSave)
{
    writeText(stateFile, R"({"version":1,"extra":true,"installed":{"p":{"version":"1"}}})");
    Store store(stateFile);
    store.load();
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(readText(stateFile).contains("extra"));
    EXPECT_TRUE(readText(stateFile).contains("\"p\""));
}

TEST_F(StoreFile, FailedSaveKeepsTheOldFile)
{
    // The data folder is a plain file's child here, so nothing can be created in it.
    const auto blocker = temp / "blocker";
    writeText(blocker, "x");
    Store store(blocker.getChildFile("state.json"));
    store.installed["p"] = {"1", {}, {}};
    EXPECT_FALSE(store.save());
    EXPECT_EQ(readText(blocker), "x");
}

TEST_F(StoreFile, SaveIntoReadOnlyFolderFailsAndKeepsOldContent)
{
    writeText(stateFile, R"({"version":1,"installed":{}})");
    test::PrivateMounts::run(
        [&](test::PrivateMounts& mounts)
        {
            // The old content has to be in place before the folder turns read-only. The failed
            // save may neither empty nor replace it, which the comparison after the run checks.
            mounts.readOnly(dataDir);
            Store store(stateFile);
            store.installed["p"] = {"9", {}, {}};
            EXPECT_FALSE(store.save());
        });
    EXPECT_EQ(readText(stateFile), R"({"version":1,"installed":{}})");
}
TEST_F(StoreFile, RecordChangesItsOwnEntryAndKeepsWhatOthersWroteMeanwhile)
{
    // stale loads before other writes "x", so its memory knows nothing of that entry. Recording
    // "y" from that memory alone would wipe "x" out; both survive only because record goes by what
    // the file holds now.
    Store stale(stateFile);
    stale.load();
    Store other(stateFile);
    ASSERT_TRUE(other.record("x", Store::Receipt{"1.0", {"/p/X.vst3"}, {}}));

    ASSERT_TRUE(stale.record("y", Store::Receipt{"2.0", {"/p/Y.vst3"}, {"/menu/Y"}}));
    Store read(stateFile);
    read.load();
    EXPECT_EQ(read.installed, (std::map<String, Store::Receipt>{{"x", {"1.0", {"/p/X.vst3"}, {}}},
                                                                {"y", {"2.0", {"/p/Y.vst3"}, {"/menu/Y"}}}}));
    EXPECT_EQ(stale.installed, read.installed) << "memory becomes the file";

    // An empty optional removes the entry. other last touched the file before "y" arrived, and yet
    // "y" must survive this write.
    ASSERT_TRUE(other.record("x", std::nullopt));
    read.load();
    EXPECT_EQ(read.installed.count("x"), 0u);
    EXPECT_EQ(read.installed.count("y"), 1u);
}

TEST_F(StoreFile, RecordOverADamagedFileKeepsTheReceiptsInMemory)
{
    writeText(stateFile, "\x01garbage");
    Store store(stateFile);
    // There is no load here, so "kept" exists only in memory, while the file has nothing that
    // reads. Going by the file alone would leave just "new"; the count of 2 shows that the
    // receipts in memory are used instead.
    store.installed["kept"] = {"1", {"/a"}, {}};
    ASSERT_TRUE(store.record("new", Store::Receipt{"2", {"/b"}, {}}));
    Store read(stateFile);
    read.load();
    EXPECT_EQ(read.installed.size(), 2u);
}

// A fresh store records into a file with one damaged receipt: the others that read stay in it.
TEST_F(StoreFile, RecordOverAPartlyDamagedFileKeepsTheReceiptsThatRead)
{
    const String text =
        R"({"installed":{"aurora":{"version":"1.2","paths":["/p/A.vst3"]},"halo":{"version":2,"paths":["/p/H.vst3"]}}})";
    writeText(stateFile, text);
    Store store(stateFile);
    // Nothing was loaded, so aurora and halo can reach the new file only because record reads the
    // old one itself. The damaged text must be in its copy before it is written over.
    ASSERT_TRUE(store.record("orbit", Store::Receipt{"3", {"/p/O.vst3"}, {}}));

    EXPECT_EQ(readText(dataDir.getChildFile("state.json.damaged")), text);
    Store read(stateFile);
    read.load();
    // The number 2 as halo's version made the old file damaged. Written back it is text, so the
    // new file loads without damage.
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.installed.count("orbit"), 1u);
    ASSERT_EQ(read.installed.count("aurora"), 1u);
    EXPECT_EQ(read.installed["aurora"], (Store::Receipt{"1.2", {"/p/A.vst3"}, {}}));
    EXPECT_EQ(read.installed.count("halo"), 1u) << "read as far as it goes, as load does";
}

TEST_F(StoreFile, RecordsFromManyWritersAtOnceAllArrive)
{
    // Eight threads, each with its own Store, record into one file, 20 rounds apiece and under an
    // id of their own. If reading, changing and writing back were not one step across stores, a
    // writer could put back a state that lacks another's entry. Rounds run from 0 to 19, so "19"
    // is the version that must remain for each id.
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back(
            [this, w]
            {
                Store store(stateFile);
                for (int round = 0; round < 20; ++round)
                    EXPECT_TRUE(store.record("p" + String(w), Store::Receipt{String(round), {"/a"}, {}}));
            });
    // The writers are joined before the file is read, and before the vector goes: destroying a
    // std::thread that is still joinable ends the program.
    for (auto& writer : writers)
        writer.join();
    Store read(stateFile);
    read.load();
    ASSERT_EQ(read.installed.size(), 8u);
    for (const auto& [id, receipt] : read.installed)
        EXPECT_EQ(receipt.version, "19") << id;
}

} // namespace
} // namespace lumaret
