// The interface through a relay of ours that slows, stalls and cuts the connection: Cancel and
// closing take effect at once, a finished job shows at once, a download shows its speed, and the
// list comes back online by itself.
#include "ViewFixture.h"

#include "core/Store.h"
#include "support/CuttingProxy.h"

namespace lumaret::test
{
namespace
{
// Far below any time-out of the network layer; the figures themselves go in the report.
constexpr double promptly = 2.0;

double seconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

class BadNetwork : public ViewFixture
{
protected:
    BadNetwork() : proxy(server->port()) {}

    void openThroughProxy() { openView(proxy.rewrite(server->baseUrl() + "/").dropLastCharacters(1)); }

    const Job* job(const String& id) const { return view->library().job(id); }

    bool at(const String& id, InstallStage stage) const
    {
        const auto* j = job(id);
        return j != nullptr && j->isAt(stage);
    }

    CuttingProxy proxy;
};

enum class Moment
{
    preparing,        // the download request is never answered
    downloadStalled,  // bytes came, then nothing
    downloadingSlowly // 20 KB/s
};

struct CancelCase
{
    const char* name;
    Moment moment;
};

class CancelThroughProxy : public BadNetwork, public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(CancelThroughProxy, TheRowStopsPromptlySayingSoMeanwhile)
{
    publishSlow();
    openThroughProxy();
    const auto moment = GetParam().moment;
    if (moment == Moment::preparing)
        proxy.stallAfter(0);
    else
        proxy.limitRate(20000);

    auto* r = row("slow");
    ASSERT_NE(r, nullptr);
    r->action.onClick();
    // Cancel is offered from the first moment, in Install's place.
    EXPECT_EQ(r->offer(), ProductRow::Offer::cancel);
    if (moment != Moment::preparing)
    {
        ASSERT_TRUE(waitFor([&] { return at("slow", InstallStage::downloading); }));
        if (moment == Moment::downloadStalled)
            proxy.stallAfter(0);
    }
    // Past the guard against a double click's second press.
    waitFor([] { return false; }, (int)ProductRow::pressGuardMs + 200);
    ASSERT_NE(job("slow"), nullptr);
    ASSERT_TRUE(job("slow")->running());

    const auto pressed = seconds();
    r->action.triggerClick();
    waitFor([&] { return job("slow") == nullptr || job("slow")->state == Job::State::cancelling; });
    if (job("slow") != nullptr)
    {
        EXPECT_EQ(text::status(*view->library().product("slow"), job("slow"), Reach::online).text,
                  "Cancelling" + text::ellipsis);
    }
    ASSERT_TRUE(waitFor([&] { return job("slow") == nullptr; }, 20000));
    const auto took = seconds() - pressed;
    std::cout << "[ figure ] Cancel " << GetParam().name << ": " << took << " s" << std::endl;
    EXPECT_LT(took, promptly);
    EXPECT_EQ(r->action.getButtonText(), "Install");
    EXPECT_FALSE(text::status(*view->library().product("slow"), nullptr, Reach::online).isError);
}

INSTANTIATE_TEST_SUITE_P(Moments, CancelThroughProxy,
                         ::testing::Values(CancelCase{"preparing", Moment::preparing},
                                           CancelCase{"downloadStalled", Moment::downloadStalled},
                                           CancelCase{"downloadingSlowly", Moment::downloadingSlowly}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BadNetwork, ClosingDuringAStalledDownloadEndsAtOnceAndKeepsTheBytes)
{
    publishSlow();
    openThroughProxy();
    proxy.limitRate(50000);
    view->work().install("slow");
    ASSERT_TRUE(
        waitFor([&] { return at("slow", InstallStage::downloading) && job("slow")->fraction > 0.05; }));
    proxy.stallAfter(0);
    waitFor([] { return false; }, 300);

    const auto closing = seconds();
    view.reset();
    const auto took = seconds() - closing;
    std::cout << "[ figure ] closing the view on a stalled download: " << took << " s" << std::endl;
    EXPECT_LT(took, promptly);
    EXPECT_GT(dataDir.getChildFile("partial/slow.part").getSize(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST_F(BadNetwork, AFinishedInstallShowsItsReceiptBeforeTheRefreshReturns)
{
    publishSlow();
    openThroughProxy();
    view->work().install("slow");
    ASSERT_TRUE(waitFor([&] { return at("slow", InstallStage::installing); }));
    // The download is done; the refresh that follows the install hangs.
    proxy.stallAfter(0);
    ASSERT_TRUE(waitFor([&] { return job("slow") == nullptr; }));
    EXPECT_TRUE(view->library().refreshing());
    auto* r = row("slow");
    EXPECT_EQ(r->offer(), ProductRow::Offer::none);
    EXPECT_FALSE(r->action.isVisible());
    EXPECT_EQ(text::status(*view->library().product("slow"), nullptr, Reach::online).text,
              "Version 1.0.0 installed and up to date.");
    EXPECT_TRUE(view->library().product("slow")->managed);

    // And an uninstall shows its end at once too.
    view->actions().uninstall("slow");
    ASSERT_EQ(questions->size(), 1u);
    questions->front().answer(true);
    ASSERT_TRUE(waitFor([&] { return job("slow") == nullptr; }));
    EXPECT_EQ(view->library().product("slow")->installedVersion, "");
}

TEST_F(BadNetwork, ASlowDownloadShowsItsSpeedAndTimeLeft)
{
    publishSlow();
    openThroughProxy();
    proxy.limitRate(100000);
    view->work().install("slow");
    ASSERT_TRUE(waitFor(
        [&]
        {
            const auto* j = job("slow");
            return j != nullptr && j->isAt(InstallStage::downloading) && j->secondsLeft >= 0.0;
        }));
    const auto words = text::status(*view->library().product("slow"), job("slow"), Reach::online).text;
    EXPECT_TRUE(words.contains("KB/s")) << words;
    EXPECT_TRUE(words.contains(" s left") || words.contains(" min left")) << words;

    // A stall shows: the speed falls away while nothing arrives, without any report.
    proxy.stallAfter(0);
    EXPECT_TRUE(waitFor([&] { return job("slow") != nullptr && job("slow")->bytesPerSecond == 0.0; }, 15000));
    view->work().cancel("slow");
}

TEST_F(BadNetwork, AnUnansweredDownloadRequestSaysItWaitsForTheServer)
{
    publishSlow();
    openThroughProxy();
    proxy.stallAfter(0);
    view->work().install("slow");
    const auto asked = seconds();
    EXPECT_EQ(text::status(*view->library().product("slow"), job("slow"), Reach::online).text,
              "Preparing" + text::ellipsis);
    ASSERT_TRUE(waitFor([&] { return job("slow") != nullptr && job("slow")->waiting; }, 10000));
    std::cout << "[ figure ] an unanswered request said so after " << seconds() - asked << " s" << std::endl;
    EXPECT_EQ(text::status(*view->library().product("slow"), job("slow"), Reach::online).text,
              String::fromUTF8("Preparing \xc2\xb7 waiting for the server") + text::ellipsis);
    EXPECT_TRUE(at("slow", InstallStage::preparing));

    // The answer comes: the row no longer says it waits.
    proxy.stallAfter(-1);
    ASSERT_TRUE(waitFor([&] { return !at("slow", InstallStage::preparing); }, 20000));
    if (job("slow") != nullptr)
    {
        EXPECT_FALSE(text::status(*view->library().product("slow"), job("slow"), Reach::online)
                         .text.contains("waiting"));
    }
    view->work().cancel("slow");
    ASSERT_TRUE(waitFor([&] { return job("slow") == nullptr; }, 20000));
}

TEST_F(BadNetwork, OfflineTheListComesBackByItself)
{
    publishSlow();
    proxy.cutAfter(0);
    openThroughProxy();
    ASSERT_FALSE(view->library().online());
    EXPECT_TRUE(view->header().retryButton.isVisible());
    EXPECT_EQ(view->header().retryButton.getButtonText(), "Try again");

    // Coming to the front, the window tries again at once.
    ASSERT_TRUE(waitFor([&] { return !view->library().refreshing(); }));
    view->work().windowActivated();
    EXPECT_TRUE(view->library().refreshing());
    ASSERT_TRUE(waitFor([&] { return !view->library().refreshing(); }));
    EXPECT_FALSE(view->library().online());

    // No input: the server answers again, and the list is online within the first pauses.
    proxy.cutAfter(-1);
    const auto back = seconds();
    ASSERT_TRUE(waitFor([&] { return view->library().online(); }, 20000));
    std::cout << "[ figure ] server back to an online list: " << seconds() - back << " s" << std::endl;
    EXPECT_FALSE(view->header().retryButton.isVisible());
    ASSERT_NE(row("slow"), nullptr);
    EXPECT_EQ(row("slow")->action.getButtonText(), "Install");
}

TEST_F(BadNetwork, AFailedDownloadKeepsItsMessageThroughAFailedRefresh)
{
    publishSlow();
    openThroughProxy();
    proxy.limitRate(100000);
    view->work().install("slow");
    ASSERT_TRUE(
        waitFor([&] { return at("slow", InstallStage::downloading) && job("slow")->fraction > 0.05; }));
    // The connection breaks, and stays broken for the refresh that follows.
    proxy.cutAfter(0);
    ASSERT_TRUE(
        waitFor([&] { return job("slow") != nullptr && !job("slow")->running() && settled(); }, 60000));
    EXPECT_FALSE(view->library().online());
    ASSERT_NE(row("slow"), nullptr);
    const auto status = text::status(*view->library().product("slow"), job("slow"), view->library().reach());
    EXPECT_TRUE(status.isError) << status.text;

    // Another failed refresh changes nothing.
    view->work().refresh();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    ASSERT_NE(row("slow"), nullptr);
    EXPECT_TRUE(text::status(*view->library().product("slow"), job("slow"), Reach::unreachable).isError);
}
} // namespace
} // namespace lumaret::test
