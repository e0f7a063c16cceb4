#include "ViewFixture.h"

#include <set>

namespace lumaret::test
{
namespace
{
class LongList : public ViewFixture
{
protected:
    void SetUp() override
    {
        openView();
        std::vector<ProductInfo> products;
        for (int i = 0; i < count; ++i)
        {
            auto p = productInfo("s" + String(i).paddedLeft('0', 4), "1.0.0", "");
            p.name = "Sample " + String(i).paddedLeft('0', 4);
            products.push_back(p);
        }
        show(products);
    }

    /** The products of the rows in use, in order. */
    StringArray shownIds() const
    {
        StringArray ids;
        for (auto* r : view->productRows())
            ids.add(r->id);
        return ids;
    }

    /** Every row component the list ever made, whether in use or spare. */
    std::set<juce::Component*> rowComponents() const
    {
        std::set<juce::Component*> all;
        if (auto* first = view->productRows().front())
            for (auto* child : first->getParentComponent()->getChildren())
                all.insert(child);
        return all;
    }

    static constexpr int count = 5000;
};
} // namespace

TEST_F(LongList, MakesRowsOnlyForWhatIsOnScreenAndHandsThemOnAsItScrolls)
{
    auto& list = view->productList();
    // 484 pixels of list show rows 0 to 4; one more row below lets Tab reach the next one.
    EXPECT_EQ(shownIds(), StringArray({"s0000", "s0001", "s0002", "s0003", "s0004", "s0005"}));
    EXPECT_EQ(list.getViewedComponent()->getHeight(), count * 118);

    const auto made = rowComponents();
    struct Case
    {
        int y;
        StringArray ids;
    };
    const Case cases[] = {
        {118 * 2500 + 59, {"s2499", "s2500", "s2501", "s2502", "s2503", "s2504", "s2505"}},
        {118 * count, {"s4994", "s4995", "s4996", "s4997", "s4998", "s4999"}},
        {0, {"s0000", "s0001", "s0002", "s0003", "s0004", "s0005"}},
    };
    for (auto& c : cases)
    {
        list.setViewPosition(0, c.y);
        EXPECT_EQ(shownIds(), c.ids) << c.y;
        for (auto* r : view->productRows())
        {
            const int index = r->id.getTrailingIntValue();
            EXPECT_EQ(r->getBounds(), juce::Rectangle<int>(0, index * 118, 616, 118)) << r->id;
            EXPECT_EQ(r->getTitle(), "Sample " + r->id.substring(1)) << r->id;
        }
    }
    // Scrolling through made at most the rows of a screen more.
    EXPECT_LE(rowComponents().size(), 8u);
    EXPECT_TRUE(std::includes(rowComponents().begin(), rowComponents().end(), made.begin(), made.end()));
}

TEST_F(LongList, ARunningJobShowsItsProgressAgainWhenItsRowComesBack)
{
    view->previewJob("s0001", Job::installing(InstallStage::downloading, 0.4));
    auto* running = row("s0001");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->progressText(), "40%");

    // Away, the job moves on; the row it had now shows another product, without the job.
    view->productList().setViewPosition(0, 118 * 3000);
    view->previewJob("s0001", Job::installing(InstallStage::downloading, 0.7));
    for (auto* r : view->productRows())
        EXPECT_EQ(r->progressText(), "") << r->id;

    view->productList().setViewPosition(0, 0);
    ASSERT_NE(row("s0001"), nullptr);
    EXPECT_EQ(row("s0001")->progressText(), "70%");
    EXPECT_EQ(row("s0001")->action.getButtonText(), "Cancel");
    EXPECT_EQ(row("s0002")->action.getButtonText(), "Install");
}

TEST_F(LongList, TheSearchListsOnlyTheMatchesAndKeepsTheirOrder)
{
    view->productList().setViewPosition(0, 118 * 1000);
    view->header().search.setText("sample 004", false);
    view->header().search.onTextChange();
    EXPECT_EQ(view->productList().size(), 10);
    EXPECT_EQ(shownIds(), StringArray({"s0040", "s0041", "s0042", "s0043", "s0044", "s0045"}));
    EXPECT_EQ(row("s0049")->getY(), 9 * 118);

    view->header().search.onEscapeKey();
    EXPECT_EQ(view->productList().size(), count);
}

TEST_F(LongList, TabReachesTheNextRowAndAFocusedRowStaysWhileScrolledAway)
{
    Stage stage(view->look(), *view, 680, 560);
    if (!stage.focusSubject())
        GTEST_SKIP() << "no display";

    // From the last row on screen Tab goes on to the next one, which scrolls into view.
    auto* last = row("s0004");
    last->more.grabKeyboardFocus();
    auto* next = last->more.createKeyboardFocusTraverser()->getNextComponent(&last->more);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next->findParentComponentOfClass<ProductRow>(), nullptr);
    EXPECT_EQ(next->findParentComponentOfClass<ProductRow>()->id, "s0005");
    next->grabKeyboardFocus();
    EXPECT_TRUE(runUntil([this] { return shownIds().contains("s0006"); }));
    EXPECT_EQ(view->productList().getViewPositionY(), 6 * 118 - 484);

    // Scrolled far away, the focused row keeps its product and its place.
    auto* focusedRow = next->findParentComponentOfClass<ProductRow>();
    view->productList().setViewPosition(0, 118 * 4000);
    EXPECT_TRUE(next->hasKeyboardFocus(false));
    EXPECT_EQ(focusedRow->id, "s0005");
    EXPECT_EQ(focusedRow->getY(), 5 * 118);
    EXPECT_TRUE(shownIds().contains("s4000"));
}
} // namespace lumaret::test
