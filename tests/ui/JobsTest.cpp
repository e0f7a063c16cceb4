/*
 * Runs installs, cancellations and uninstalls through the view and checks what they leave on the
 * row, in the saved receipts and in the destination folders. Ordinary installs use the fixture's
 * server, while tests that need a slow download or a wrong digest open the view on a small server
 * of their own. A test starts the work and then turns the message loop with waitFor(), because the
 * worker's reports reach the view as posted messages. A job that succeeds or is cancelled
 * disappears, and one that fails stays with its error, so the waits differ accordingly.
 */
#include "ViewFixture.h"

#include "core/Store.h"
#include "installer/PlanJournal.h"

#include <thread>

namespace lumaret::test
{
namespace
{
/** A server that lists one product and delivers its package from `package`, with a pause after
    every chunk, announcing the digest it is given (which may be wrong). */
class OneProductServer
{
public:
    OneProductServer(const File& package, const String& sha256, int pauseMs)
        : http(
              [this, package, sha256, pauseMs](httplib::Server& s)
              {
                  s.Post("/v1/library",
                         [this](const httplib::Request&, httplib::Response& res)
                         {
                             res.set_content(
                                 R"({"products": [{"product": {"id": "slow", "name": "Slow"}, "latest": )" +
                                     release().toStdString() + R"(}], "app": {}})",
                                 "application/json");
                         });
                  s.Post("/v1/download",
                         [this](const httplib::Request& req, httplib::Response& res)
                         {
                             // The address is built from the Host header, so it leads back to the
                             // port the client has just used.
                             const auto base = "http://" + req.get_header_value("Host");
                             // Drops the closing brace of the release, adds the url as one more
                             // field and closes the object again.
                             auto body = release().dropLastCharacters(1) + R"(, "url": ")" + String(base) +
                                         R"(/files/slow.zip"})";
                             res.set_content(body.toStdString(), "application/json");
                         });
                  s.Get("/files/slow.zip",
                        [package, pauseMs](const httplib::Request&, httplib::Response& res)
                        {
                            juce::MemoryBlock data;
                            package.loadFileAsData(data);
                            // Shared with the content provider, which is still called after this
                            // handler has returned and its locals are gone.
                            const auto bytes =
                                std::make_shared<std::string>((const char*)data.getData(), data.getSize());
                            res.set_content_provider(
                                bytes->size(), "application/zip",
                                [bytes, pauseMs](size_t offset, size_t length, httplib::DataSink& sink)
                                {
                                    // Sends at most 16384 bytes a call, and the library asks again
                                    // from the next offset. The pause comes before the write, so
                                    // 200 ms allows five chunks or 81,920 bytes a second at most,
                                    // and 20 ms ten times that.
                                    const auto n = std::min<size_t>(length, 16384);
                                    if (pauseMs > 0)
                                        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                                    return sink.write(bytes->data() + offset, n);
                                });
                        });
              }),
          size(package.getSize()), digest(sha256)
    {
    }

    String baseUrl() const { return http.baseUrl(); }

private:
    // Both answers are built from this one description, so the list and the download can't
    // disagree on digest or size.
    String release() const
    {
        return R"({"version": "1.0.0", "sha256": ")" + digest + R"(", "size": )" + String(size) +
               R"(, "components": [{"type": "vst3", "source": "slow.vst3"}]})";
    }

    TestServer http;
    juce::int64 size;
    String digest;
};

class ViewJobs : public ViewFixture
{
protected:
    // Loads the state file afresh at each call, so the tests see what was really saved.
    std::map<String, Store::Receipt> receipts() const
    {
        Store store(dataDir.getChildFile("state.json"));
        store.load();
        return store.installed;
    }
};

TEST_F(ViewJobs, InstallShowsItsStagesAndEndsUpToDate)
{
    publishProduct("nova", {"vst3", "app"}, "1.3.0");
    openView();
    auto* r = row("nova");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->action.getButtonText(), "Install");

    // Pressed in the test's own turn of the message loop: a click posted to the loop may be followed,
    // within the same turn, by the worker's first reports, and the first stage would pass unseen.
    r->action.onClick();
    ASSERT_EQ(view->library().jobs().count("nova"), 1u);
    StringArray stages;
    // The condition also does the recording: at each look it notes a stage it hasn't seen yet. It
    // is met only once the job is gone, so a failed install, whose job stays, runs into the time
    // limit.
    ASSERT_TRUE(waitFor(
        [&]
        {
            const auto* found = view->library().job("nova");
            if (found != nullptr && !stages.contains(installStageName(found->stage)))
                stages.add(installStageName(found->stage));
            return found == nullptr && settled();
        }));

    // The loop looks between batches of posted messages, so a short stage may pass unseen; what
    // it sees comes in the install's order.
    EXPECT_EQ(stages[0], "Preparing");
    const StringArray order{"Preparing", "Downloading", "Checking", "Installing"};
    // Stages may be missing but not swapped: Preparing then Installing gives 0 and 3 and passes,
    // Checking then Downloading gives 2 and 1 and fails. An unknown name gives -1 and fails too.
    for (int i = 1; i < stages.size(); ++i)
        EXPECT_GT(order.indexOf(stages[i]), order.indexOf(stages[i - 1])) << stages.joinIntoString(", ");
    const auto saved = receipts();
    ASSERT_EQ(saved.count("nova"), 1u);
    EXPECT_EQ(saved.at("nova").version, "1.3.0");
    EXPECT_TRUE(destination("vst3", "nova.vst3").isDirectory());
    // Looked up again, because the rows may have been rebuilt since the first look.
    r = row("nova");
    EXPECT_EQ(text::status(*view->library().product("nova"), nullptr, Reach::online).text,
              "Version 1.3.0 installed and up to date.");
    EXPECT_FALSE(r->action.isVisible());
    EXPECT_TRUE(r->more.isEnabled());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(ViewJobs, AFailedInstallKeepsItsMessageOnTheRow)
{
    OneProductServer bad(publishSlow(), String::repeatedString("0", 64), 0);
    openView(bad.baseUrl());
    view->work().install("slow");
    // Waits for the job to stop running and not for it to go, since a failed job stays to carry
    // its message.
    ASSERT_TRUE(waitFor([this] { return settled() && !job("slow").running(); }));

    // The this-> is needed: the new variable already hides the method of the same name within its
    // own initialiser.
    const auto job = this->job("slow");
    EXPECT_EQ(job.error, "The download was damaged on the way. Try again.");
    const auto status = text::status(*view->library().product("slow"), &job, Reach::online);
    EXPECT_TRUE(status.isError);
    EXPECT_EQ(status.text, job.error);
    EXPECT_EQ(row("slow")->action.getButtonText(), "Install");
    EXPECT_TRUE(receipts().empty());
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(ViewJobs, ACancelledDownloadLeavesNoMessageAndNoRecord)
{
    const auto package = publishSlow();
    // The digest is the true one, so only the cancellation can end this install early. The pauses
    // leave time to press the button during the download.
    OneProductServer slow(package, juce::SHA256(package).toHexString(), 200);
    openView(slow.baseUrl());
    view->work().install("slow");
    ASSERT_TRUE(waitFor(
        [this]
        {
            const auto* found = view->library().job("slow");
            return found != nullptr && found->isAt(InstallStage::downloading);
        }));
    auto* r = row("slow");
    EXPECT_EQ(r->action.getButtonText(), "Cancel");
    EXPECT_EQ(r->action.getProperties()["kind"].toString(), "outline");

    // Past the guard against the second click of a double click.
    waitFor([] { return false; }, (int)ProductRow::pressGuardMs + 100);
    r->action.triggerClick();
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_EQ(row("slow")->action.getButtonText(), "Install");
    EXPECT_FALSE(text::status(*view->library().product("slow"), nullptr, Reach::online).isError);
    EXPECT_TRUE(receipts().empty());
    EXPECT_FALSE(destination("vst3", "slow.vst3").exists());
    EXPECT_TRUE(noWorkLeft());
    // What arrived is kept, with its record, for the next install to continue.
    const auto part = dataDir.getChildFile("partial/slow.part");
    // More than nothing and less than the whole package shows that the stop came in the middle of
    // the download.
    EXPECT_GT(part.getSize(), 0);
    EXPECT_LT(part.getSize(), package.getSize());
    EXPECT_TRUE(dataDir.getChildFile("partial/slow.json").existsAsFile());
}

// A stop asked for once the plan has begun comes too late: the plan finishes, and the install is
// told as done, not as cancelled.
TEST_F(ViewJobs, AStopAskedForDuringThePlanStillEndsAsInstalled)
{
    publishProduct("nova", {"vst3"}, "1.3.0");
    openView();
    Announcements announced;
    view->work().install("nova");
    ASSERT_NE(view->library().job("nova"), nullptr);
    // Copied, because the job is gone once the install ends. Copies share one state: the observer
    // cancels through a copy of its own, and stop reads as cancelled afterwards.
    const auto stop = *view->library().job("nova")->cancel;
    // The plan's first file operation asks the install to stop, on the worker, as a click would.
    Installer::observeOperations([stop] { stop.cancel(); });
    String ended;
    view->work().onInstallEnded = [&ended](const String&, const Outcome& outcome) {
        ended = outcome.cancelled() ? "cancelled" : outcome.done() ? "ok" : outcome.error;
    };
    // The result is kept and asserted only after the observer is taken off. A failed ASSERT leaves
    // the test at once, and the observer, which belongs to no instance, would stay in place for
    // the tests that follow.
    const bool settledNow = waitFor([this] { return view->library().jobs().empty() && settled(); });
    Installer::observeOperations({});
    ASSERT_TRUE(settledNow);

    ASSERT_TRUE(stop.isCancelled());
    EXPECT_EQ(ended, "ok");
    EXPECT_EQ(receipts().count("nova"), 1u);
    EXPECT_TRUE(announced.said.contains("nova installed.")) << announced.said.joinIntoString(" | ");
    EXPECT_FALSE(announced.said.contains("Installing nova was cancelled."));
    EXPECT_EQ(view->library().product("nova")->installedVersion, "1.3.0");
}

TEST_F(ViewJobs, UninstallAsksFirstThenRemovesTheProduct)
{
    publishProduct("nova", {"vst3"});
    openView();
    view->work().install("nova");
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    ASSERT_EQ(receipts().count("nova"), 1u);

    view->actions().uninstall("nova");
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.message,
              "This removes nova from this computer. You can install it again at any time.");
    // The answer starts the job before it returns, so the checks below need no turn of the loop.
    questions->front().answer(true);
    EXPECT_EQ(job("nova").kind, Job::Kind::uninstall);
    EXPECT_TRUE(job("nova").running());
    EXPECT_FALSE(row("nova")->more.isEnabled());

    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_TRUE(receipts().empty());
    EXPECT_FALSE(destination("vst3", "nova.vst3").exists());
    EXPECT_EQ(row("nova")->action.getButtonText(), "Install");
}

TEST_F(ViewJobs, ClosingTheViewDuringADownloadStopsTheInstall)
{
    const auto package = publishSlow();
    OneProductServer slow(package, juce::SHA256(package).toHexString(), 200);
    openView(slow.baseUrl());
    view->work().install("slow");
    ASSERT_TRUE(waitFor([this] { return job("slow").isAt(InstallStage::downloading); }));

    // The receipts are checked straight after this, with no wait, so the install has to be stopped
    // by the time the view is gone.
    view.reset();
    EXPECT_TRUE(receipts().empty());
    EXPECT_TRUE(noWorkLeft());
    // Results posted before the view went are dropped without touching it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST_F(ViewJobs, TheRowFollowsTheDownloadWithinItsStage)
{
    const auto package = publishSlow();
    OneProductServer slow(package, juce::SHA256(package).toHexString(), 20);
    openView(slow.baseUrl());
    view->work().install("slow");
    // Progress within one stage reaches the row too: what it shows and reads moves on.
    StringArray seen;
    // Ends at three different texts, or as soon as the job is gone, so a download that is over too
    // quickly fails on the count below and not on the time limit.
    ASSERT_TRUE(waitFor(
        [&]
        {
            const auto progress = row("slow")->progressText();
            if (progress.isNotEmpty() && !seen.contains(progress))
                seen.add(progress);
            return seen.size() >= 3 || view->library().jobs().empty();
        }));
    EXPECT_GE(seen.size(), 3) << seen.joinIntoString(", ");
    // No message is handled between the last look and this line, so the description still has to
    // match the last text seen.
    EXPECT_EQ(row("slow")->getDescription(), "Downloading " + seen[seen.size() - 1]);
    // The rest of the download isn't needed, so it is cancelled and waited out before the server
    // goes.
    view->work().cancel("slow");
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
}
} // namespace
} // namespace lumaret::test
