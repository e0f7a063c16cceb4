/*
 * Tests the top of the window on an open view: when the update buttons and the search field show,
 * how the search filters the rows, where Tab goes, and what is said when the server's answer can't
 * be read. The first tests put product lists straight into the view with show() and
 * changeSnapshot(), then rebuild the rows or let posted messages arrive before they look. The
 * later ones do real work against a test server, with a relay in between that falsifies or
 * replaces an answer. Those publish their products before they open the view, and wait for the
 * work to settle before they check the outcome.
 */
#include "Stage.h"
#include "ViewFixture.h"

#include "core/Store.h"
#include "flows/Flows.h"
#include "ui/SetupView.h"

namespace lumaret::test
{
namespace
{
class Header : public ViewFixture
{
protected:
    void SetUp() override { openView(); }

    /** Products with these names (UTF-8), with ids "p0", "p1" … */
    static std::vector<ProductInfo> named(std::initializer_list<const char*> names)
    {
        std::vector<ProductInfo> products;
        for (auto* utf8 : names)
        {
            // The id comes from the size before the push, so the first name gets "p0" and the
            // ninth "p8".
            auto p = productInfo("p" + String(products.size()), "1.0.0", "");
            p.name = String::fromUTF8(utf8);
            products.push_back(p);
        }
        return products;
    }

    /** Lets posted messages (text changes, clicks) arrive. */
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }

    /** The names of the rows on show. */
    StringArray shown() const
    {
        StringArray names;
        // Hidden rows are passed over and the others are read in row order, so comparing the
        // result with a list checks the order as well as the filter.
        for (auto* r : view->productRows())
            if (r->isVisible())
                names.add(view->library().product(r->id)->name);
        return names;
    }
};

TEST_F(Header, UpdateAllIsOfferedForTwoOrMoreUpdates)
{
    auto& button = view->header().updateAllButton;
    // Only a has a newer release here, 1.1.0 over 1.0.0, and a single update doesn't bring out the
    // button.
    show({productInfo("a", "1.1.0", "1.0.0"), productInfo("b", "1.0.0", "1.0.0")});
    EXPECT_FALSE(button.isVisible());

    // Three of the four count: a, b and d are behind their releases, while c isn't installed and
    // so has nothing to update.
    show({productInfo("a", "1.1.0", "1.0.0"), productInfo("b", "2.0.0", "1.0.0"),
          productInfo("c", "1.0.0", ""), productInfo("d", "1.3.0", "1.2.9")});
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(button.getButtonText(), "Update all (3)");
    EXPECT_EQ(button.getProperties()["kind"].toString(), "link");
    EXPECT_EQ(view->library().updatable(), (StringArray{"a", "b", "d"}));

    // The job is on c, which isn't among the updatable products, and the button is disabled all
    // the same. The header takes up the change in rebuildRows().
    view->library().setJob("c", Job::installing(InstallStage::downloading, 0.1));
    view->rebuildRows();
    EXPECT_FALSE(button.isEnabled());
    view->library().clearJobs();

    // Offline the releases are only the last ones seen and nothing can be fetched: no "Update all",
    // which would also stand over the offline note.
    changeSnapshot(
        [&](Snapshot& s)
        {
            s.online = false;
            s.error = "The server can't be reached.";
        });
    view->rebuildRows();
    EXPECT_FALSE(button.isVisible());
    EXPECT_TRUE(view->library().updatable().isEmpty());
}

TEST_F(Header, BothUpdateButtonsFitBesideTheWordmarkAtTheNarrowestWindow)
{
    view->setSize(560, 500);
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.0.3"; });
    // Twelve updates give the button a count of two digits, and so a longer text. Twelve products
    // also bring out the search field, which has to find room in the same row.
    std::vector<ProductInfo> products;
    for (int i = 0; i < 12; ++i)
        products.push_back(productInfo("p" + String(i), "1.1.0", "1.0.0"));
    show(products);

    auto& all = view->header().updateAllButton;
    auto& own = view->header().updateButton;
    ASSERT_TRUE(all.isVisible());
    ASSERT_TRUE(own.isVisible());
    EXPECT_EQ(all.getButtonText(), "Update all (12)");
    // The left edge of the words is worked out from the button's right edge and the width of its
    // text, because the button's bounds may begin further left than the text does.
    const int ownTextLeft =
        own.getRight() - (int)view->look().body(14.0f).getStringWidthFloat(own.getButtonText());
    // The wordmark is taken to start 32 pixels from the left edge. The same margin on the right
    // gives the limit 560 - 32 = 528 below.
    const int wordmarkRight = 32 + (int)view->look().display(26.0f).getStringWidthFloat("LUMARET");
    EXPECT_EQ(all.getY(), own.getY());
    EXPECT_LT(all.getRight(), ownTextLeft);
    EXPECT_GT(all.getX(), wordmarkRight);
    EXPECT_LE(own.getRight(), 560 - 32);
    // The search field takes what is left, without overlapping either.
    ASSERT_TRUE(view->header().search.isVisible());
    EXPECT_GT(view->header().search.getX(), wordmarkRight);
    EXPECT_LT(view->header().search.getRight(), all.getX());
}

TEST_F(Header, TheSearchFieldAppearsAboveEightProducts)
{
    // Both sides of the limit are checked: eight products leave the field hidden and the ninth
    // brings it out.
    show(named({"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_FALSE(view->header().search.isVisible());
    show(named({"A", "B", "C", "D", "E", "F", "G", "H", "I"}));
    EXPECT_TRUE(view->header().search.isVisible());
}

TEST_F(Header, TheSearchFiltersByNameWithoutCaseOrAccents)
{
    // Nine products, one more than the limit, so that the field is on show. Échoes becomes p0,
    // Øresund p5 and Dune Echo p8.
    show(named({"Échoes", "Aurora", "Halo Verb", "Tidal Looper", "Nordlys", "Øresund", "Brume", "Cirrus",
                "Dune Echo"}));
    // Passing true makes the field report the change, as typing would. The report is a posted
    // message, so the rows are filtered only once settle() has let it arrive.
    view->header().search.setText("ECHO", true);
    settle();
    EXPECT_EQ(shown(), (StringArray{String::fromUTF8("Échoes"), "Dune Echo"}));
    // Dune Echo is the second match, so it moves up to one row height from the top, from 8 * 118 =
    // 944 to 118.
    EXPECT_EQ(row("p8")->getY(), 118);

    view->header().search.setText("oresund", true);
    settle();
    EXPECT_EQ(shown(), (StringArray{String::fromUTF8("Øresund")}));
    // The pointer is kept to show that the later rebuild reuses the same row component and doesn't
    // put a new one in its place.
    auto* kept = row("p5");

    // Progress and refreshes keep the rows, filtered as before.
    view->library().setJob("p5", Job::installing(InstallStage::downloading, 0.2));
    view->rebuildRows();
    EXPECT_EQ(row("p5"), kept);
    EXPECT_EQ(shown(), (StringArray{String::fromUTF8("Øresund")}));

    // Nothing is settled after this call, so the handler has to empty the field and lay out all
    // nine rows again before it returns.
    view->header().search.onEscapeKey();
    EXPECT_TRUE(view->header().search.isEmpty());
    EXPECT_EQ(view->productList().size(), 9);
    EXPECT_EQ(row("p8")->getY(), 8 * 118);
}

TEST_F(Header, TabGoesThroughTheHeaderAndTheRowsInReadingOrder)
{
    // The app's own update and two product updates put both update buttons on show. Two products
    // are too few for the search field, so it isn't in the expected order.
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.0.3"; });
    show({productInfo("a", "1.1.0", "1.0.0"), productInfo("b", "1.1.0", "1.0.0")});

    std::vector<juce::Component*> expected{&view->header().updateAllButton, &view->header().updateButton,
                                           &view->header().headerMore};
    for (auto* r : view->productRows())
    {
        expected.push_back(&r->action);
        expected.push_back(&r->more);
    }
    std::vector<juce::Component*> order;
    // Climbs through the parents, because isVisible() tells only of the component itself and a
    // hidden parent hides it too. Stopping at the view keeps the answer independent of whether the
    // view is in a window. Reaching null means that c wasn't inside the view.
    const auto shown = [this](juce::Component* c)
    {
        for (; c != nullptr && c != view.get(); c = c->getParentComponent())
            if (!c->isVisible())
                return false;
        return c != nullptr;
    };
    for (auto* c : juce::KeyboardFocusTraverser().getAllComponents(view.get()))
        if (shown(c))
            order.push_back(c);
    EXPECT_EQ(order, expected);
}

// Tab goes round the window, and every stop shows where the focus is: a ring drawn in its bounds.
// The view itself takes the focus only from a click on its background, and shows nothing.
TEST_F(Header, EveryTabStopShowsWhereTheFocusIs)
{
    changeSnapshot([&](Snapshot& s) { s.updateVersion = "1.0.3"; });
    show({productInfo("a", "1.1.0", "1.0.0"), productInfo("b", "1.1.0", "1.0.0")});
    Stage stage(view->look(), *view, 680, 560);
    // Following the focus needs a window that can take it, so where there is none the test is
    // skipped and doesn't fail.
    if (!stage.focusSubject())
        GTEST_SKIP() << "no display";
    // The focus on the view, as after a click on its background: no ring anywhere.
    const auto none = stage.render();
    // Presses Tab, or Shift-Tab, and returns the component that has the focus afterwards. The key
    // is given to the window's peer because JUCE moves the focus on Tab there, after the
    // components have left the key unused.
    const auto press = [&stage](bool shift)
    {
        stage.getPeer()->handleKeyPress(
            juce::KeyPress(juce::KeyPress::tabKey, shift ? juce::ModifierKeys::shiftModifier : 0, 0));
        settle();
        return juce::Component::getCurrentlyFocusedComponent();
    };

    std::vector<juce::Component*> stops;
    // Ends when the focus comes back to the first stop or is lost. The limit of 20 keeps a focus
    // that never returns to the first stop from looping for ever.
    for (auto* c = press(false); c != nullptr && stops.size() < 20; c = press(false))
    {
        if (!stops.empty() && c == stops.front())
            break;
        stops.push_back(c);
        // Only the stop's own area is compared with the picture taken before, so a change
        // elsewhere in the window can't pass for its ring.
        const auto area = stage.getLocalArea(c, c->getLocalBounds());
        EXPECT_FALSE(sameImage(stage.render().getClippedImage(area), none.getClippedImage(area)))
            << "no focus shown on \"" << c->getTitle() << "\" (" << typeid(*c).name() << ")";
    }
    EXPECT_EQ(stops.size(), 3u + 2u * 2u) << "the header's three buttons and each row's two";
    EXPECT_EQ(std::count(stops.begin(), stops.end(), view.get()), 0);
    // Shift-Tab from the first goes round to the last.
    EXPECT_EQ(press(true), stops.back());
}

TEST_F(Header, SpaceAndReturnPressTheButton)
{
    show({productInfo("a", "1.0.0", "")});
    auto* r = row("a");
    // The key goes straight to the button, so no window or focus is needed. The click that follows
    // is posted, and the job is there only after settle().
    ASSERT_TRUE(r->action.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    settle();
    ASSERT_EQ(view->library().jobs().count("a"), 1u);
    EXPECT_EQ(job("a").stage, InstallStage::preparing);
    ASSERT_TRUE(waitFor([this] { return settled(); }));

    // Return is tried on another product, so that the job left by Space can't satisfy the check.
    show({productInfo("b", "1.0.0", "")});
    ASSERT_TRUE(row("b")->action.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    settle();
    EXPECT_EQ(view->library().jobs().count("b"), 1u);
    ASSERT_TRUE(waitFor([this] { return settled(); }));
}

TEST_F(Header, EscapeActsAsLaterOnlyWhileNoJobRuns)
{
    show({productInfo("a", "1.0.0", "")});
    view->openSetup("a");
    // The job is set by hand with no install behind it, so it counts as running until clearJobs().
    view->library().setJob("a", Job::installing(InstallStage::downloading, 0.5));
    // False means that the key wasn't taken. The loop then runs for a moment, so that a closing
    // posted by mistake would show in the next check.
    EXPECT_FALSE(view->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_NE(view->setupView(), nullptr);

    view->library().clearJobs();
    EXPECT_TRUE(view->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(waitFor([this] { return view->setupView() == nullptr; }));
}

/** Our catalogue server behind a relay that announces a wrong digest for one product. */
class DigestLiar
{
public:
    // Both requests are passed on to the target, and the victim's digest is changed in both
    // answers, so that they agree with each other and only the downloaded file contradicts them.
    DigestLiar(const String& target, const String& victim)
        : http(
              [target, victim](httplib::Server& s)
              {
                  for (auto* path : {"/v1/library", "/v1/download"})
                      s.Post(path,
                             [target, victim, path](const httplib::Request& req, httplib::Response& res)
                             {
                                 httplib::Client client(target.toStdString());
                                 auto answer = client.Post(path, req.body, "application/json");
                                 // Without an answer there is no body to read, so the relay
                                 // reports a 502 of its own.
                                 if (!answer)
                                     return void(res.status = 502);
                                 auto body = juce::JSON::parse(String::fromUTF8(answer->body.c_str()));
                                 lie(body, victim);
                                 res.status = answer->status;
                                 res.set_content(juce::JSON::toString(body, true).toStdString(),
                                                 "application/json");
                             });
              })
    {
    }

    String baseUrl() const { return http.baseUrl(); }

private:
    // Changes the body in place and handles both shapes of answer. The library has a list of
    // products, matched by id. The download answer has its digest at the top level and is matched
    // by its address, which for "c" has to contain "/c.zip".
    static void lie(var& body, const String& victim)
    {
        const String zeros = String::repeatedString("0", 64);
        if (auto* products = body["products"].getArray())
            for (auto& entry : *products)
                if (entry["product"]["id"] == victim)
                    entry["latest"].getDynamicObject()->setProperty("sha256", zeros);
        if (body["sha256"].isString() && body["url"].toString().contains("/" + victim + ".zip"))
            body.getDynamicObject()->setProperty("sha256", zeros);
    }

    TestServer http;
};

// Opens no view in SetUp(), because the old versions have to be installed and the relay started
// first.
class UpdateAll : public ViewFixture
{
};

TEST_F(UpdateAll, UpdatesEveryProductAndShowsEachFailureOnItsRow)
{
    const StringArray ids{"a", "b", "c", "d"};
    // This session talks to the server directly, so all four products install with their true
    // digests. It writes the state.json that the view reads later.
    Session session(server->baseUrl(), dataDir.getChildFile("state.json"));
    for (auto& id : ids)
    {
        publishProduct(id, {"vst3"}, "1.0.0");
        ASSERT_TRUE(flows::install(session, id, [](InstallStage, InstallBytes) {}).wasOk());
    }
    for (auto& id : ids)
        publishProduct(id, {"vst3"}, "1.1.0");

    DigestLiar liar(server->baseUrl(), "c");
    openView(liar.baseUrl());
    ASSERT_EQ(view->header().updateAllButton.getButtonText(), "Update all (4)");
    // Pressed in the test's own turn of the loop: a click posted to it may be followed, within the
    // same turn, by a failure, and the jobs would never be seen running.
    view->header().updateAllButton.onClick();
    for (auto& id : ids)
        EXPECT_TRUE(job(id).running()) << id;
    EXPECT_FALSE(view->header().updateAllButton.isEnabled());

    ASSERT_TRUE(waitFor([this] { return settled(); }, 60000));
    // Loads the file afresh, so the checks see what was saved to disk and not what the view
    // remembers.
    Store store(dataDir.getChildFile("state.json"));
    store.load();
    for (auto& id : StringArray{"a", "b", "d"})
    {
        EXPECT_EQ(store.installed[id].version, "1.1.0") << id;
        EXPECT_EQ(view->library().jobs().count(id), 0u) << id;
    }
    // The failed update leaves the record of the old version as it was. The job of c stays too,
    // since the row takes its message from it, while the jobs that succeeded are gone.
    EXPECT_EQ(store.installed["c"].version, "1.0.0");
    const auto status = text::status(*view->library().product("c"), view->library().job("c"), Reach::online);
    EXPECT_TRUE(status.isError);
    EXPECT_EQ(status.text, "The download was damaged on the way. Try again.");
    EXPECT_FALSE(view->header().updateAllButton.isVisible()); // one update left
}
/** The library answered by a relay in front of our server, or replaced by a body of the test's. */
class Unreadable : public ViewFixture
{
protected:
    Unreadable()
        : relay(
              [this](httplib::Server& s)
              {
                  s.Post("/v1/library",
                         [this](const httplib::Request& req, httplib::Response& res)
                         {
                             // No status is set, so the body goes out as an ordinary success and
                             // only its content is wrong.
                             if (broken)
                                 return res.set_content(brokenBody, "text/html");
                             httplib::Client client(server->baseUrl().toStdString());
                             auto answer = client.Post("/v1/library", req.body, "application/json");
                             if (!answer)
                                 return void(res.status = 502);
                             res.status = answer->status;
                             res.set_content(answer->body, "application/json");
                         });
              })
    {
    }

    // Atomic because the handler reads it on the server's thread while the test switches it.
    std::atomic<bool> broken{true};
    std::string brokenBody = "<html>Proxy error</html>";
    // Declared last, so that it is made after the two members its handler reads and destroyed
    // before them.
    TestServer relay;
};

// The header tells an answer it can't read from being offline, and tries again by itself.
TEST_F(Unreadable, TheHeaderSaysTheAnswerCouldntBeReadAndTheRefreshIsTriedAgain)
{
    publishProduct("aurora", {"vst3"});
    openView(relay.baseUrl());
    EXPECT_FALSE(view->library().online());
    EXPECT_TRUE(view->header().retryButton.isVisible());
    EXPECT_EQ(view->library().offlineNote(),
              "The server's answer couldn't be read. Showing what's installed on this computer.");

    broken = false;
    // Nothing here presses the retry button or calls refresh(), so only the view's own next try
    // can bring it online.
    ASSERT_TRUE(waitFor([&] { return view->library().online(); }, 20000));
    EXPECT_FALSE(view->header().retryButton.isVisible());
    ASSERT_NE(row("aurora"), nullptr);
}

// Rows of products not installed say what is true of an answer that can't be read: not that the
// server can't be reached.
TEST_F(Unreadable, RowsSayTheAnswerCouldntBeReadNotThatTheServerIsOut)
{
    publishProduct("aurora", {"vst3"});
    broken = false;
    // The first answer is a good one, so aurora has a row when the later ones fail. That is also
    // why the note speaks of the library as last seen, and not of what's installed.
    openView(relay.baseUrl());
    ASSERT_TRUE(view->library().online());
    // Three ways to be unreadable: no JSON at all, JSON spoilt by a trailing comma, and valid JSON
    // whose products are a string where a list belongs.
    for (const char* body : {"<html>Proxy error</html>", R"({"products": [],})", R"({"products": "aurora"})"})
    {
        brokenBody = body;
        broken = true;
        view->work().refresh();
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        ASSERT_FALSE(view->library().online()) << body;
        ASSERT_NE(row("aurora"), nullptr) << body;
        EXPECT_EQ(row("aurora")->getDescription(), "The server's answer couldn't be read. Try again later.")
            << body;
        EXPECT_EQ(view->library().offlineNote(),
                  "The server's answer couldn't be read. Showing your library as last seen.")
            << body;
    }
}

// A damaged state file is told once, in a note, whatever the refreshes that follow.
TEST_F(Unreadable, ADamagedFileIsToldOnceInANote)
{
    broken = false;
    // The text breaks off in the middle of a key, as a file does when its writing was cut short.
    // It has to be in place before the view opens.
    const String damaged = R"({"version": 1, "installed": {"aurora": {"version": "1.0.0", "pa)";
    writeText(dataDir.getChildFile("state.json"), damaged);
    openView(relay.baseUrl());
    ASSERT_TRUE(waitFor([&] { return !questions->empty(); }));
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(
        questions->front().question.message,
        "Lumaret couldn't read its list of installed products. It kept the file as state.json.damaged.");
    EXPECT_TRUE(questions->front().question.dismiss.isEmpty());
    EXPECT_EQ(readText(dataDir.getChildFile("state.json.damaged")), damaged);
    questions->front().answer(true);
    // Emptied so that a second note after the refresh would stand out.
    questions->clear();

    view->work().refresh();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_TRUE(questions->empty());
}

} // namespace
} // namespace lumaret::test
