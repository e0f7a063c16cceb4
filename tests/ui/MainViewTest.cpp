/*
 * Drives the main view with made-up product lists and jobs and reads back what its header, rows,
 * menu and questions make of them. Tests change the library or its snapshot, rebuild the rows
 * where they need to, and then look at the components directly. Questions land in a queue in place
 * of dialogs, and a test answers them itself to follow both outcomes. Work that goes on by itself,
 * such as an install or the animation, is waited for before the test ends or moves on.
 */
#include "ViewFixture.h"

#include "ui/ProductText.h"

namespace lumaret::test
{
namespace
{
using text::ellipsis;

class MainViewState : public ViewFixture
{
protected:
    void SetUp() override { openView(); }
};

TEST_F(MainViewState, HeaderButtonOffersAndShowsTheManagerUpdate)
{
    auto& button = view->header().updateButton;
    EXPECT_FALSE(button.isVisible());

    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.1.0"; });
    view->rebuildRows();
    EXPECT_EQ(button.getButtonText(), "Update Lumaret to 1.1.0");
    EXPECT_TRUE(button.isVisible());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.getProperties()["kind"].toString(), "link");

    // The offer stays but can't be clicked during a refresh, nor while a product's job runs. Each
    // state is undone before the next is set, so each is seen to disable the button by itself.
    view->library().setRefreshing(true);
    view->rebuildRows();
    EXPECT_FALSE(button.isEnabled());
    view->library().setRefreshing(false);

    view->library().setJob("p", Job::installing(InstallStage::installing));
    view->rebuildRows();
    EXPECT_FALSE(button.isEnabled());
    view->library().clearJobs();

    view->library().setSelfUpdate(true, 0.0);
    view->rebuildRows();
    EXPECT_EQ(button.getButtonText(), "Updating Lumaret" + ellipsis + " 0%");
    view->library().setSelfUpdate(true, 0.42);
    view->rebuildRows();
    EXPECT_EQ(button.getButtonText(), "Updating Lumaret" + ellipsis + " 42%");
    EXPECT_FALSE(button.isEnabled());
    // A negative progress means that none is known, so the text carries no figure. 0.0 is a real
    // value and reads "0%", just as 0.42 reads "42%".
    view->library().setSelfUpdate(true, -1.0);
    view->rebuildRows();
    EXPECT_EQ(button.getButtonText(), "Updating Lumaret" + ellipsis);
}

TEST_F(MainViewState, RowsAreKeptForTheSameIdsAndRebuiltOtherwise)
{
    show({productInfo("a", "1.0.0", ""), productInfo("b", "1.0.0", "")});
    // The pointer is kept to show that the very same row object survives a new job and a new
    // installed version, as long as the ids and their order stay the same.
    auto* first = view->productRows()[0];
    view->library().setJob("a", Job::installing(InstallStage::downloading, 0.5));
    changeSnapshot([&](Snapshot& s) { s.products[0].installedVersion = "0.9.0"; });
    view->rebuildRows();
    EXPECT_EQ(view->productRows()[0], first);
    EXPECT_EQ(first->getComponentID(), "a");

    // The same ids in another order: the rows have to follow the list.
    show({productInfo("b", "1.0.0", ""), productInfo("a", "1.0.0", "")});
    ASSERT_EQ(view->productRows().size(), 2);
    EXPECT_EQ(view->productRows()[0]->getComponentID(), "b");
    EXPECT_EQ(view->productRows()[1]->getComponentID(), "a");
}

TEST_F(MainViewState, ALongListScrollsWithRowsOfFullHeight)
{
    std::vector<ProductInfo> products;
    for (int i = 0; i < 6; ++i)
        products.push_back(productInfo("p" + String(i), "1.0.0", ""));
    show(products);

    auto* first = view->productRows()[0];
    auto* viewport = first->findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(viewport, nullptr);
    // The viewport reaches from 76 down to the window's lower edge at 560, so it is 484 high. It
    // is 8 wider than the 616 of its rows.
    EXPECT_EQ(viewport->getBounds(), juce::Rectangle<int>(32, 76, 616 + 8, 560 - 76));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view->productRows()[i]->getBounds(), juce::Rectangle<int>(0, i * 118, 616, 118)) << i;
    EXPECT_TRUE(viewport->getVerticalScrollBar().isVisible());

    viewport->setViewPosition(0, 10000);
    // Six rows of 118 make 708, of which 484 fit, so the position stops at 224 however far it is
    // asked to go.
    EXPECT_EQ(viewport->getViewPositionY(), 6 * 118 - (560 - 76));
}

TEST_F(MainViewState, MenuOffersWhatAppliesToTheProduct)
{
    // The app's folder is created, while the plug-in and gone.app are paths with nothing behind
    // them. "Open p" therefore depends on what is on disk.
    const auto app = temp / "apps/p.app";
    app.createDirectory();
    const auto plugin = (temp / "plugins/p.vst3").getFullPathName();
    const auto missingApp = (temp / "apps/gone.app").getFullPathName();
    const auto uninstall = "Uninstall" + ellipsis;
    const auto setup = "Guided setup" + ellipsis;
    const String check = "Check installation";

    // Each case gives the release, the installed version, the paths and a flag without which the
    // check and the uninstall aren't offered. Reinstall is left out when a newer release is there
    // (1.2.0 over 1.0.0) or none at all. Guided setup needs a release. In the last case one of two
    // listed apps is missing, and Open isn't offered.
    const std::pair<ProductInfo, StringArray> cases[] = {
        {productInfo("p", "1.0.0", ""), {setup}},
        {productInfo("p", "", ""), {}},
        {productInfo("p", "1.0.0", "1.0.0", {plugin}, true),
         {setup, "Show in Finder", "Reinstall", check, uninstall}},
        {productInfo("p", "1.0.0", "1.1.0", {plugin}, false), {setup, "Show in Finder", "Reinstall"}},
        {productInfo("p", "1.2.0", "1.0.0", {plugin}, true), {setup, "Show in Finder", check, uninstall}},
        {productInfo("p", "", "0.0.0", {plugin}, true), {"Show in Finder", check, uninstall}},
        {productInfo("p", "1.0.0", "1.0.0", {plugin, app.getFullPathName()}, true),
         {setup, "Open p", "Show in Finder", "Reinstall", check, uninstall}},
        {productInfo("p", "1.0.0", "1.0.0", {app.getFullPathName(), plugin, missingApp}, true),
         {setup, "Show in Finder", "Reinstall", check, uninstall}},
    };
    for (auto& [product, expected] : cases)
    {
        show({product});
        StringArray texts;
        for (auto& entry : view->actions().productEntries("p"))
            texts.add(entry.text);
        EXPECT_EQ(texts, expected) << product.paths.joinIntoString(", ") << " " << product.installedVersion;
    }
    EXPECT_TRUE(view->actions().productEntries("unknown").empty());
}

TEST_F(MainViewState, ReinstallAndUninstallEntriesStartTheirJobs)
{
    const auto plugin = (temp / "plugins/p.vst3").getFullPathName();
    show({productInfo("p", "1.0.0", "1.0.0", {plugin}, true)});
    // The order is that of the third case above: 2 is Reinstall and 4 is Uninstall. The size check
    // guards these indexes.
    auto entries = view->actions().productEntries("p");
    ASSERT_EQ(entries.size(), 5u);

    entries[4].action();
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "Uninstall p?");
    EXPECT_EQ(questions->front().question.confirm, "Uninstall");
    EXPECT_EQ(questions->front().question.dismiss, "Keep");
    questions->front().answer(false);
    EXPECT_TRUE(view->library().jobs().empty());

    // Unlike the uninstall, this asks nothing: the job exists as soon as the action returns.
    entries[2].action();
    ASSERT_EQ(view->library().jobs().count("p"), 1u);
    EXPECT_TRUE(job("p").running());
    EXPECT_EQ(job("p").stage, InstallStage::preparing);
    // The copy shares its state with the job's own request. Had the second install replaced the
    // job, the record would hold a new request, and cancelling this copy wouldn't show there.
    EXPECT_FALSE(row("p")->more.isEnabled());
    // A second request while the job runs does nothing.
    const auto first = *job("p").cancel;
    view->work().install("p");
    // Still the first job: a stop asked of it reaches the record's request.
    first.cancel();
    EXPECT_TRUE(job("p").cancel->isCancelled());
    ASSERT_TRUE(waitFor([this] { return settled(); }));
}

TEST_F(MainViewState, TheUpdatePromptGivesTheReasonWhenThisCopyCantReplaceItself)
{
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.0.3"; });
    view->rebuildRows();
    view->selfUpdate().start();

    // The test program is no app bundle, so it can't replace itself.
    const String reason = "This copy of Lumaret isn't an app bundle.";
    EXPECT_EQ(view->library().updateProblem(), reason);
    EXPECT_FALSE(view->library().selfUpdating());
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "Update Lumaret");
    EXPECT_EQ(questions->front().question.message,
              reason + " Or download the new version and replace this one.");
    EXPECT_EQ(questions->front().question.confirm, "Download");
    EXPECT_EQ(questions->front().question.dismiss, "Not now");
    questions->front().answer(false);
    EXPECT_TRUE(view->library().jobs().empty());
}

TEST_F(MainViewState, AFailedSelfUpdateOffersToTryAgain)
{
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.0.3"; });
    view->rebuildRows();
    // The failure is handed straight to finished(), so no download is needed to reach the
    // question.
    view->selfUpdate().finished(Result::fail("The update didn't download completely. Try again."));

    EXPECT_FALSE(view->library().selfUpdating());
    ASSERT_EQ(questions->size(), 1u);
    // Copied and taken off the queue before the reply, because the reply brings a new question and
    // that one has to be the only one left.
    const auto failed = questions->front();
    questions->pop_front();
    EXPECT_EQ(failed.question.title, "Lumaret couldn't update itself");
    EXPECT_EQ(failed.question.confirm, "Download");
    EXPECT_EQ(failed.question.other, "Try again");
    EXPECT_EQ(failed.question.dismiss, "Not now");

    // Trying again starts the update afresh; this test program can't replace itself, which it says.
    failed.reply(Answer::other);
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "Update Lumaret");
    EXPECT_EQ(view->library().updateProblem(), "This copy of Lumaret isn't an app bundle.");
}

TEST_F(MainViewState, TheAnimationTimerRunsOnlyWhileSomethingMoves)
{
    show({productInfo("a", "1.0.0", ""), productInfo("b", "1.0.0", "")});
    // The view may still be moving from its start. It has to come to rest first, so that the timer
    // seen below is the job's doing.
    ASSERT_TRUE(waitFor([this] { return !view->animationRunning(); }, 2000));

    // An indeterminate job sweeps its bar; a determinate one is repainted by its progress only.
    view->previewJob("a", Job::installing(InstallStage::preparing));
    EXPECT_TRUE(view->animationRunning());
    const float phase = view->animationPhase();
    ASSERT_TRUE(waitFor([&] { return view->animationPhase() > phase; }, 2000));
    // The timer may run on for a moment after the bar becomes determinate, so its end is waited
    // for and not checked at once.
    view->previewJob("a", Job::installing(InstallStage::downloading, 0.5));
    EXPECT_TRUE(waitFor([this] { return !view->animationRunning(); }, 2000));
}

TEST_F(MainViewState, NothingHappensWithoutAnOfferedUpdate)
{
    // No update version is set here, so start() has to return before it looks for a reason:
    // neither a question nor a problem is left behind.
    view->selfUpdate().start();
    EXPECT_TRUE(questions->empty());
    EXPECT_TRUE(view->library().updateProblem().isEmpty());
}
} // namespace
} // namespace lumaret::test
