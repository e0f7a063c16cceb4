// The "•••" menu's roll-back, installation check and repair, driven on the view.

#include "ViewFixture.h"

#include "core/Platform.h"
#include "core/Store.h"

namespace lumaret::test
{
namespace
{
// Tests here drive the same menu entries a user would choose, then compare three places: what the
// view's library says, what state.json holds and which bundle lies on disk. A move counts as done
// only when they agree.
class KeptVersionView : public ViewFixture
{
protected:
    /** "nova" (a plug-in and an app) installed at 1.0.0 and then updated to 2.0.0 through the view. */
    void installAndUpdate()
    {
        // Version 1.0.0 has to be published before the view opens, and 2.0.0 only once the first
        // install has ended, because install() is given a product and no version. The ASSERT
        // macros return without a value, so this helper has to be void.
        publishProduct("nova", {"vst3", "app"}, "1.0.0");
        openView();
        view->work().install("nova");
        ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
        publishProduct("nova", {"vst3", "app"}, "2.0.0");
        // The refresh shows the view the 2.0.0 just published. It has to settle before the second
        // install, which would otherwise start from the old list.
        view->work().refresh();
        ASSERT_TRUE(waitFor([this] { return settled(); }));
        view->work().install("nova");
        ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
        // Read from the bundle itself, so the tests start from an update that reached the disk and
        // not just the view's state.
        ASSERT_EQ(platform::versionOnDisk(destination("vst3", "nova.vst3")), "2.0.0");
    }

    // Asks for the entries afresh at each call, so the texts match the state at that moment and
    // keep the menu's order.
    StringArray menuTexts()
    {
        StringArray texts;
        for (auto& entry : view->actions().productEntries("nova"))
            texts.add(entry.text);
        return texts;
    }

    /** Chooses the menu entry whose text starts with `start`; fails the test when there is none. */
    bool choose(const String& start)
    {
        // The first match wins. A prefix is enough where the rest varies: "Remove version 1.0.0"
        // finds the entry although its text goes on with a parenthesis. The enabled flag isn't
        // looked at, so a test that depends on it has to read it itself.
        for (auto& entry : view->actions().productEntries("nova"))
            if (entry.text.startsWith(start))
            {
                // The action only starts longer work. Callers wait for the work to end before they
                // look at its outcome.
                entry.action();
                return true;
            }
        // A non-fatal failure, so the function can still return false and the caller's ASSERT_TRUE
        // ends the test. The message lists the menu as it was.
        ADD_FAILURE() << "no entry " << start << " in " << menuTexts().joinIntoString(" | ");
        return false;
    }

    // Loads a second Store from state.json at each call, so the answer is what was written to disk
    // and not what the view holds in memory.
    String savedVersion() const
    {
        Store store(dataDir.getChildFile("state.json"));
        store.load();
        return store.installed["nova"].version;
    }

    // The product has to be listed, as its pointer is dereferenced here. The job is passed on as a
    // pointer and may be null, which is the case once a job has succeeded and left the library.
    String statusLine()
    {
        return text::status(*view->library().product("nova"), view->library().job("nova"), Reach::online)
            .text;
    }

    /** The check's verdict on the row, or nothing. */
    std::optional<text::Status> verdict() { return text::verdict(view->library().job("nova")); }
};

TEST_F(KeptVersionView, RollsBackAndForwardFromTheMenu)
{
    installAndUpdate();
    EXPECT_TRUE(menuTexts().contains("Roll back to 1.0.0")) << menuTexts().joinIntoString(" | ");
    // Looks at the entry right after the roll-back. Were that missing, indexOf would give -1 and
    // the first menu entry would be compared, which fails the check without reading outside the
    // list.
    EXPECT_TRUE(
        menuTexts()[menuTexts().indexOf("Roll back to 1.0.0") + 1].startsWith("Remove version 1.0.0 ("));

    ASSERT_TRUE(choose("Roll back to"));
    // Nothing is waited for here: the job, its status line and the disabled menu button have to be
    // in place as soon as the action returns.
    EXPECT_EQ(job("nova").kind, Job::Kind::rollBack);
    EXPECT_EQ(statusLine(), "Rolling back" + text::ellipsis);
    EXPECT_FALSE(row("nova")->more.isEnabled());
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));

    EXPECT_EQ(platform::versionOnDisk(destination("vst3", "nova.vst3")), "1.0.0");
    EXPECT_EQ(savedVersion(), "1.0.0");
    // The two versions have changed places. 2.0.0 is still the published release, so the status
    // line calls it ready, and it is also the kept copy, so the menu entry now reads "Roll
    // forward".
    EXPECT_EQ(statusLine(), "Version 1.0.0 installed. Version 2.0.0 is ready.");
    EXPECT_TRUE(menuTexts().contains("Roll forward to 2.0.0")) << menuTexts().joinIntoString(" | ");

    // Going forward swaps them once more, after which 1.0.0 is the kept version again and can be
    // gone back to.
    ASSERT_TRUE(choose("Roll forward to"));
    EXPECT_EQ(statusLine(), "Rolling forward" + text::ellipsis);
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_EQ(savedVersion(), "2.0.0");
    EXPECT_TRUE(menuTexts().contains("Roll back to 1.0.0"));
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(KeptVersionView, AKeptCopyChangedOnDiskIsRefusedWithItsMessageOnTheRow)
{
    installAndUpdate();
    const auto keptFolder = dataDir.getChildFile("previous/nova");
    // The kept folder also holds the app, so the pattern picks out the plug-in bundle alone.
    const auto bundles = keptFolder.findChildFiles(juce::File::findDirectories, false, "*.vst3");
    ASSERT_EQ(bundles.size(), 1);
    // Only a preset's contents change. The bundle, its name and its version stay as they were, so
    // a refusal has to come from comparing contents.
    ASSERT_TRUE(
        bundles[0].getChildFile("Contents/Resources/Presets/Init.preset").replaceWithText("gain=11\n"));

    ASSERT_TRUE(choose("Roll back to"));
    // Waits for settled() alone. The failed job stays in the library to carry its message, so
    // waiting for jobs() to be empty would run out.
    ASSERT_TRUE(waitFor([this] { return settled(); }));
    const auto* job = view->library().job("nova");
    ASSERT_NE(job, nullptr);
    EXPECT_FALSE(job->running());
    EXPECT_TRUE(job->error.isNotEmpty());
    EXPECT_TRUE(text::status(*view->library().product("nova"), job, Reach::online).isError);
    EXPECT_EQ(platform::versionOnDisk(destination("vst3", "nova.vst3")), "2.0.0") << "nothing moved";
    EXPECT_EQ(savedVersion(), "2.0.0");
}

TEST_F(KeptVersionView, CheckSaysWhatIsAmissAndRepairPutsItBack)
{
    installAndUpdate();
    ASSERT_TRUE(choose("Check installation"));
    EXPECT_EQ(statusLine(), "Checking installation" + text::ellipsis);
    // A finished check also stays as a job, since its verdict is read from there. That is why
    // jobs() isn't expected to be empty.
    ASSERT_TRUE(waitFor([this] { return settled(); }));
    ASSERT_TRUE(verdict().has_value());
    // "Both" stands for the plug-in and the app that were installed together.
    EXPECT_EQ(verdict()->text, "Both components are intact.");
    EXPECT_FALSE(verdict()->isError);
    EXPECT_EQ(statusLine(), "Version 2.0.0 installed and up to date.");
    EXPECT_EQ(row("nova")->offer(), ProductRow::Offer::none);

    // The bundle is removed behind the view's back, so only a new check can find out.
    ASSERT_TRUE(destination("vst3", "nova.vst3").deleteRecursively());
    ASSERT_TRUE(choose("Check installation"));
    ASSERT_TRUE(waitFor([this] { return settled() && !job("nova").running(); }));
    ASSERT_TRUE(verdict().has_value());
    EXPECT_EQ(verdict()->text, "nova.vst3 is missing.");
    EXPECT_TRUE(verdict()->isError);
    // The status line goes by the recorded version and doesn't change. The missing bundle is told
    // by the verdict alone, and the row's button turns to Repair because of it.
    EXPECT_EQ(statusLine(), "Version 2.0.0 installed and up to date.");
    auto* r = row("nova");
    EXPECT_EQ(r->offer(), ProductRow::Offer::repair);
    EXPECT_EQ(r->action.getButtonText(), "Repair");
    EXPECT_TRUE(r->action.isVisible());
    EXPECT_TRUE(menuTexts().contains("Repair"));

    // The damaged version is the one that can be downloaded, so the install starts at once. The
    // next test covers the case where the versions differ and a question comes first.
    r->action.onClick();
    EXPECT_EQ(job("nova").kind, Job::Kind::install);
    // A repair that succeeds leaves no job behind, and the old verdict goes with it.
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_TRUE(destination("vst3", "nova.vst3").isDirectory());
    EXPECT_EQ(statusLine(), "Version 2.0.0 installed and up to date.");
    EXPECT_TRUE(menuTexts().contains("Roll back to 1.0.0")) << "a repair leaves the kept version";
}

TEST_F(KeptVersionView, RepairOfAnotherVersionAsksFirstAndKeepsNeitherTheDamagedCopyNorTheInstalledOne)
{
    // Rolled back to 1.0.0 (2.0.0 is current and kept), then 1.0.0 damaged and checked.
    installAndUpdate();
    ASSERT_TRUE(choose("Roll back to"));
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    // This damages the installed 1.0.0, not the kept 2.0.0, so the check has something to report
    // and the row offers Repair.
    ASSERT_TRUE(destination("vst3", "nova.vst3")
                    .getChildFile("Contents/Resources/Presets/Init.preset")
                    .replaceWithText("gain=11\n"));
    ASSERT_TRUE(choose("Check installation"));
    ASSERT_TRUE(waitFor([this] { return settled() && !job("nova").running(); }));
    ASSERT_EQ(row("nova")->offer(), ProductRow::Offer::repair);

    // Before anything changes it says what Repair brings; Cancel is the default and changes nothing.
    row("nova")->action.onClick();
    ASSERT_EQ(questions->size(), 1u);
    const auto question = questions->front().question;
    EXPECT_EQ(question.title, "Repair nova?");
    EXPECT_EQ(question.message, "Repair installs version 2.0.0, the version Lumaret can download. Version "
                                "1.0.0 can't be downloaded again.");
    EXPECT_EQ(question.dismiss, "Cancel");
    EXPECT_TRUE(question.destructive);
    // The answered question is taken off the queue so that the next size check counts new
    // questions only.
    questions->front().answer(false);
    questions->pop_front();
    EXPECT_FALSE(job("nova").running());
    EXPECT_EQ(savedVersion(), "1.0.0");

    // The same repair, this time from the menu. It has to ask just as the row's button did.
    ASSERT_TRUE(choose("Repair"));
    ASSERT_EQ(questions->size(), 1u);
    questions->front().answer(true);
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_EQ(savedVersion(), "2.0.0");
    EXPECT_EQ(platform::versionOnDisk(destination("vst3", "nova.vst3")), "2.0.0");
    // The damaged 1.0.0 did not become the kept version, and the kept 2.0.0 is what is installed
    // now: nothing is offered to go back to.
    const auto menu = menuTexts().joinIntoString(" | ");
    EXPECT_FALSE(menu.contains("1.0.0")) << menu;
    EXPECT_FALSE(menu.contains("Roll back")) << menu;
    EXPECT_FALSE(menu.contains("Remove version")) << menu;
    // The folder itself has to be gone, not merely missing from the menu.
    EXPECT_FALSE(dataDir.getChildFile("previous/nova").exists());
}

TEST_F(KeptVersionView, RemovingTheKeptVersionAsksAndThenFreesIt)
{
    installAndUpdate();
    ASSERT_TRUE(choose("Remove version 1.0.0"));
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "Remove version 1.0.0 of nova?");
    EXPECT_EQ(questions->front().question.dismiss, "Keep");
    // This question stays in the queue after its answer. The second request adds another behind
    // it, which is why back() is answered below.
    questions->front().answer(false);
    EXPECT_TRUE(view->library().jobs().empty());
    EXPECT_TRUE(dataDir.getChildFile("previous/nova").isDirectory());

    ASSERT_TRUE(choose("Remove version 1.0.0"));
    questions->back().answer(true);
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_FALSE(dataDir.getChildFile("previous/nova").exists());
    EXPECT_FALSE(menuTexts().joinIntoString("|").contains("Roll back"));
    // Removing the kept version leaves the installed one alone.
    EXPECT_EQ(savedVersion(), "2.0.0");
}
TEST_F(KeptVersionView, AKeptVersionWhoseRecordCantBeReadIsShownAndRemovedOnlyWhenAsked)
{
    installAndUpdate();
    const auto folder = dataDir.getChildFile("previous/nova");
    const auto record = folder.getChildFile("kept.json");
    // The JSON breaks off inside a string, so it can't be parsed. The kept bundles beside it
    // aren't touched.
    ASSERT_TRUE(record.replaceWithText("{\"version\": \"1.0"));
    view->work().refresh();
    // Waits for the message as well as for the refresh, as front() must not be called on an empty
    // queue.
    ASSERT_TRUE(waitFor([this] { return settled() && !questions->empty(); }));
    // Told once as the refresh finds it, and then in the menu as long as it is there.
    EXPECT_TRUE(questions->front().question.message.startsWith(
        "Lumaret couldn't read the record of the version nova keeps."))
        << questions->front().question.message;
    questions->front().answer(true);
    questions->pop_front();

    // Collects the entries that can't be chosen. There has to be exactly one, which stands where a
    // roll-back would otherwise be offered.
    std::vector<MenuActions::Choice> disabled;
    for (auto& entry : view->actions().productEntries("nova"))
        if (!entry.enabled)
            disabled.push_back(entry);
    ASSERT_EQ(disabled.size(), 1u) << menuTexts().joinIntoString(" | ");
    EXPECT_EQ(disabled[0].text, "Kept version can't be used");
    EXPECT_FALSE(menuTexts().joinIntoString("|").contains("Roll back")) << menuTexts().joinIntoString(" | ");

    // Keep is the safe answer: the bytes stay.
    ASSERT_TRUE(choose("Remove kept version ("));
    ASSERT_EQ(questions->size(), 1u);
    const auto question = questions->front().question;
    EXPECT_EQ(question.title, "Remove the kept version of nova?");
    EXPECT_TRUE(question.message.startsWith("Lumaret can't read its record, so nova can't go back to it. "
                                            "Removing it frees "))
        << question.message;
    EXPECT_EQ(question.dismiss, "Keep");
    EXPECT_TRUE(question.destructive);
    questions->front().answer(false);
    questions->pop_front();
    EXPECT_TRUE(view->library().jobs().empty());
    // Counts folders only, so kept.json is left out: the plug-in and the app are both still there.
    EXPECT_EQ(folder.findChildFiles(File::findDirectories, false).size(), 2);

    ASSERT_TRUE(choose("Remove kept version ("));
    questions->back().answer(true);
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_FALSE(folder.exists());
    EXPECT_FALSE(menuTexts().joinIntoString("|").contains("kept version"))
        << menuTexts().joinIntoString(" | ");
    EXPECT_EQ(savedVersion(), "2.0.0");
}

TEST_F(KeptVersionView, WhatsNewShowsTheReleaseNotesWhereThereAreAny)
{
    publishProduct("nova", {"vst3"}, "1.0.0");
    openView();
    // The list is set by hand from here on, so nothing is installed. The name differs from the id
    // in its capital letter, which shows that the entry and the title use the name.
    auto product = productInfo("nova", "1.2.0", "");
    product.name = "Nova";
    show({product});
    EXPECT_FALSE(menuTexts().joinIntoString("|").contains("What's new")) << "no notes, no entry";

    product.latest.notes = "  Faster start.\nNew presets.\n";
    // The first show() was given a copy, so the changed product has to be shown again.
    show({product});
    ASSERT_TRUE(choose("What's new in Nova 1.2.0"));
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "What's new in Nova 1.2.0");
    // The blanks at the start and the line break at the end are trimmed, while the break between
    // the two notes stays.
    EXPECT_EQ(questions->front().question.message, "Faster start.\nNew presets.");
    EXPECT_TRUE(questions->front().question.dismiss.isEmpty()) << "a note with one button";
}
} // namespace
} // namespace lumaret::test
