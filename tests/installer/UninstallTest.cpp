/*
 * Checks that Installer::uninstall removes what a receipt lists, leaves the rest alone, and
 * changes nothing when a folder can't be written. The fixture lays out the items and fills in the
 * receipt by hand, with no install before it. The tests then look at the destinations afterwards
 * and expect no work left behind.
 */
#include "PlanFixture.h"

namespace lumaret::test
{
namespace
{
class Uninstall : public PlanFixture
{
protected:
    Uninstall()
    {
        bundleAt(dest("vst3/A.vst3"), "a");
        bundleAt(dest("app/A.app"), "a");
        writeText(dest("menu/A.lnk"), dest("app/A.app").getFullPathName());
        unrelated = treeOf(bundleAt(dest("au/Unrelated.component"), "stays"));

        receipt.version = "1.0.0";
        // Gone.clap is listed but not created here, so an uninstall also meets a path that is
        // already missing.
        receipt.paths = {dest("vst3/A.vst3").getFullPathName(), dest("clap/Gone.clap").getFullPathName(),
                         dest("app/A.app").getFullPathName()};
        receipt.shortcuts = {dest("menu/A.lnk").getFullPathName()};
    }

    Store::Receipt receipt;
    String unrelated;
};

TEST_F(Uninstall, RemovesEveryListedItemThatIsStillThereAndNothingElse)
{
    const auto result = Installer::uninstall(receipt);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    for (const auto& path : {"vst3/A.vst3", "app/A.app", "menu/A.lnk"})
        EXPECT_FALSE(dest(path).exists()) << path;
    EXPECT_EQ(treeOf(dest("au/Unrelated.component")), unrelated);
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(Uninstall, ReceiptWhoseItemsAreAllGoneSucceedsWithoutTouchingAnything)
{
    for (const auto& path : {"vst3/A.vst3", "app/A.app", "menu/A.lnk"})
        dest(path).deleteRecursively();
    const auto before = destinations();
    EXPECT_TRUE(Installer::uninstall(receipt).wasOk());
    EXPECT_EQ(destinations(), before);
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(Uninstall, FolderThatCannotBeWrittenStopsItBeforeAnythingIsRemoved)
{
    const auto before = destinations();
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            // A.vst3 stands first in the receipt and its own folder isn't made read-only, so
            // finding it untouched afterwards shows that the refusal comes before the first
            // removal.
            mounts.readOnly(dest("app"));
            EXPECT_EQ(Installer::uninstall(receipt).getErrorMessage(),
                      "Lumaret can't write to " + dest("app").getFullPathName() + ".");
        });
    EXPECT_EQ(destinations(), before);
    EXPECT_TRUE(noWorkLeft());
}
} // namespace
} // namespace lumaret::test
