// The view without the server: it tries again by itself after growing pauses, and says when the
// list goes offline and comes back, never at a start that finds the server.
#include "ViewFixture.h"

#include <atomic>

namespace lumaret::test
{
namespace
{
/** A view against a server that answers the library request only while `up`, and counts the
    requests it refused. */
class Offline : public ViewFixture
{
protected:
    Offline()
        : library(
              [this](httplib::Server& s)
              {
                  s.Post("/v1/library",
                         [this](const httplib::Request&, httplib::Response& res)
                         {
                             if (!up)
                                 ++refused;
                             res.status = up ? 200 : 503;
                             res.set_content(up ? R"({"products": [], "app": {}})"
                                                : R"({"message": "Down."})",
                                             "application/json");
                         });
              })
    {
    }

    /** Refreshes and waits for the refresh and any that follows it to end. */
    void refreshNow()
    {
        view->work().refresh();
        ASSERT_TRUE(waitFor([this] { return settled(); }));
    }

    std::atomic<bool> up{true};
    std::atomic<int> refused{0};
    TestServer library;
};

TEST_F(Offline, PausesGrowToAMinuteAndAnIdleWindowOnlineAsksAgainWithinTwoMinutes)
{
    // After n refused refreshes in a row: 3 s, doubled each time, never more than a minute.
    const auto pauseAfter = [](int failures)
    { return juce::jmin(3000 << juce::jmin(failures - 1, 10), 60000); };

    // Online, an idle window asks again by itself, so that a server gone down shows without a
    // click (the refreshes below stand for that timer's).
    openView(library.baseUrl());
    ASSERT_TRUE(view->library().online());
    EXPECT_EQ(retryPause(), JobRunner::onlinePauseMs);
    EXPECT_LE(JobRunner::onlinePauseMs, 120000);
    for (int outage = 1; outage <= 2; ++outage)
    {
        up = false;
        refused = 0;
        // Refreshes started here, one after another, stand for the view's own tries: the pause
        // is the timer's interval, read rather than waited for.
        while (refused < 12)
        {
            refreshNow();
            ASSERT_FALSE(view->library().online());
            EXPECT_EQ(retryPause(), pauseAfter(refused))
                << "outage " << outage << ", " << refused << " refused";
        }
        up = true;
        refreshNow();
        ASSERT_TRUE(view->library().online());
        EXPECT_EQ(retryPause(), JobRunner::onlinePauseMs) << "online, the pauses start afresh";
    }
}

// What a screen reader hears as the view starts: the catcher listens before the view exists.
struct StartCase
{
    const char* name;
    bool online;    // the server answers the first refresh
    bool comesBack; // then a refresh finds it again
    StringArray said;
};

class AnnouncedAtStart : public Offline, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(AnnouncedAtStart, OnlyWhatChanged)
{
    const auto& c = GetParam();
    Announcements announcements;
    up = c.online;
    openView(library.baseUrl());
    ASSERT_TRUE(waitFor([this] { return settled(); }));
    if (c.comesBack)
    {
        up = true;
        refreshNow();
    }
    EXPECT_EQ(announcements.said.joinIntoString(" | "), c.said.joinIntoString(" | "));
}

INSTANTIATE_TEST_SUITE_P(Starts, AnnouncedAtStart,
                         ::testing::Values(StartCase{"Online", true, false, {}},
                                           StartCase{"Offline", false, false,
                                                     StringArray(text::offlineNote(false))},
                                           StartCase{"OfflineThenBack", false, true,
                                                     StringArray(std::initializer_list<String>{
                                                         text::offlineNote(false), "Back online."})}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace lumaret::test
