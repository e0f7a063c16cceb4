// The window's model on its own: what it tells its listeners and what it makes of its state.
#include "ViewFixture.h"
#include "ui/Library.h"

namespace lumaret::test
{
namespace
{
// Keeps every id it is told, repeats included, so a job reported twice shows as two entries in
// moved.
struct Counting : Library::Listener
{
    void libraryChanged() override { ++changes; }
    void jobChanged(const String& id) override { moved.add(id); }
    int changes = 0;
    StringArray moved;
};

Snapshot online(std::vector<ProductInfo> products)
{
    Snapshot snapshot;
    snapshot.online = true;
    snapshot.products = std::move(products);
    return snapshot;
}

TEST(Library, TellsEveryChangeOnceAndABatchOnceInAll)
{
    Library library;
    Counting listener;
    library.addListener(&listener);

    library.replace(online({productInfo("a", "1.0.0", "")}));
    EXPECT_EQ(listener.changes, 1);
    library.updateJob("a", Job::installing(InstallStage::downloading, 0.5));
    EXPECT_EQ(listener.changes, 1) << "progress within a stage is the row's alone";
    EXPECT_EQ(listener.moved, StringArray{"a"});
    {
        // The inner batch ends first and tells nothing; the single call comes when the outer one
        // ends. It covers the new stage, the refresh flag and the progress, so changes goes from 1
        // to 2 and moved stays at one entry.
        const Library::Batch outer(library);
        library.setJob("a", Job::installing(InstallStage::checking));
        const Library::Batch inner(library);
        library.setRefreshing(true);
        library.updateJob("a", Job::installing(InstallStage::checking, 0.1));
    }
    EXPECT_EQ(listener.changes, 2);
    EXPECT_EQ(listener.moved.size(), 1);
    {
        const Library::Batch nothing(library);
    }
    EXPECT_EQ(listener.changes, 2) << "a batch without changes tells nothing";

    library.removeListener(&listener);
    library.clearJobs();
    EXPECT_EQ(listener.changes, 2);
}

TEST(Library, AFailedJobsProductStaysListedUntilTheUserActs)
{
    Library library;
    library.replace(online(
        {productInfo("a", "1.0.0", ""), productInfo("b", "1.0.0", ""), productInfo("c", "1.0.0", "")}));
    library.setJob("a", Job::failed("Broken."));
    library.setJob("b", Job::installing(InstallStage::downloading));
    library.setJob("c", Job::checked("c.vst3 is missing.", true));

    // The new list is empty. The failed "a" and the "c" whose check found trouble stay, in their
    // old order, while the running job of "b" doesn't hold its product.
    library.replace(online({}));
    ASSERT_EQ(library.products().size(), 2u);
    EXPECT_EQ(library.products()[0].id, "a");
    EXPECT_EQ(library.products()[1].id, "c");
    EXPECT_EQ(library.product("b"), nullptr);

    // With the job cleared, nothing holds "a" any longer and the next list drops it.
    library.clearJob("a");
    library.replace(online({}));
    EXPECT_EQ(library.product("a"), nullptr);
}

TEST(Library, UpdatableAreTheNewerReleasesOnlineInListOrder)
{
    Library library;
    // The release comes first, then the installed version. "b" is current, "c" isn't installed and
    // "d" has no release. "e" shows that the parts compare as numbers: 1.0.10 is newer than 1.0.9,
    // though as text it would sort before it.
    auto snapshot = online({productInfo("a", "1.1.0", "1.0.0"), productInfo("b", "1.0.0", "1.0.0"),
                            productInfo("c", "2.0.0", ""), productInfo("d", "", "1.0.0"),
                            productInfo("e", "1.0.10", "1.0.9")});
    library.replace(snapshot);
    EXPECT_EQ(library.updatable(), StringArray({"a", "e"}));
    EXPECT_EQ(library.headerState(false).updatable, 2);
    EXPECT_TRUE(library.headerState(false).updateAllShown);
    EXPECT_FALSE(library.headerState(true).updateAllShown) << "not over the guided setup";

    // The same products offline: there are newer releases, but none is offered.
    snapshot.online = false;
    library.replace(snapshot);
    EXPECT_TRUE(library.updatable().isEmpty());
}
} // namespace
} // namespace lumaret::test
