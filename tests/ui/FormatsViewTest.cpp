// The header's "•••" menu and the "Plug-in formats…" panel, driven on the view.

#include "ViewFixture.h"

#include "core/BuildVersion.h"
#include "core/Log.h"
#include "core/Store.h"
#include "ui/FormatsPanel.h"

namespace lumaret::test
{
namespace
{
// Drives the formats panel and the menus through the view's own actions, and answers the questions
// it asks by hand. Saved settings and receipts are read back from disk with fresh objects, so a
// change that only reached memory is noticed.
class FormatsView : public ViewFixture
{
protected:
    StringArray headerTexts()
    {
        StringArray texts;
        for (auto& entry : view->actions().headerEntries())
            texts.add(entry.text);
        return texts;
    }

    /** Ticks or clears a kind's box as a click would, then waits for the choice to be saved. */
    void tick(const String& kind, bool chosen)
    {
        // The panel must already be open, through showFormats() or the header entry. A failed
        // ASSERT here leaves only this helper, and the test that called it goes on.
        auto* box = view->formatsPanel()->box(kind);
        ASSERT_NE(box, nullptr);
        // Changed without a notification and then reported by calling onClick once, so that the
        // handler runs a single time with the new state in place.
        box->setToggleState(chosen, juce::dontSendNotification);
        box->onClick();
        // The view takes the saved choice and asks its question (if any) in one posted call.
        ASSERT_TRUE(waitFor([&] { return view->library().formats().isChosen(kind) == chosen; }));
        // A second Settings on the same file sees only what was written.
        Settings saved(dataDir.getChildFile("settings.json"));
        saved.load();
        EXPECT_EQ(saved.isChosen(kind), chosen);
    }

    /** The product's line of components as its row draws it. */
    String componentsLine(const String& id) const
    {
        // Takes the chosen formats along with the product, which lets the line name kinds that are
        // present but not chosen, or chosen but not installed.
        return text::componentsLine(*view->library().product(id), &view->library().formats());
    }

    /** The product's menu entry with these words; nullptr when the menu has none. */
    std::function<void()> menuEntry(const String& id, const String& words)
    {
        for (auto& entry : view->actions().productEntries(id))
            if (entry.text == words)
                return entry.action;
        return nullptr;
    }

    void waitSettled()
    {
        // A failed job stays in the library with its message, so this wait also fails when the
        // work itself failed.
        ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    }

    Store::Receipt receipt(const String& id) const
    {
        Store store(dataDir.getChildFile("state.json"));
        store.load();
        return store.installed[id];
    }
};

TEST_F(FormatsView, HeaderMenuHoldsFormatsLogAndAbout)
{
    openView();
    // The order matters beyond this test: entries are called by index, 0 for the formats, 1 for
    // the log and 2 for About.
    EXPECT_EQ(headerTexts(), StringArray(std::initializer_list<String>{"Plug-in formats" + text::ellipsis,
                                                                       "Show log", "About Lumaret"}));
    EXPECT_EQ(view->header().headerMore.getTitle(), "More options for Lumaret");

    view->actions().headerEntries()[2].action();
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "About Lumaret");
    EXPECT_TRUE(questions->front().question.message.startsWith("Lumaret " + String(managerVersion())));
    // With no words for dismissing, the question is a note with nothing to decide.
    EXPECT_TRUE(questions->front().question.dismiss.isEmpty());

    view->actions().headerEntries()[0].action();
    ASSERT_NE(view->formatsPanel(), nullptr);
    EXPECT_EQ(view->formatsPanel()->chosen(), StringArray({"vst3", "au", "clap", "aax", "vst2", "app"}))
        << "all chosen by default";
    EXPECT_EQ(view->formatsPanel()->box("au")->getTitle(), "Audio Unit");
    // Escape closes it, as "Done" does.
    EXPECT_TRUE(view->formatsPanel()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // The panel goes away after the key press has returned, so its removal has to be waited for.
    ASSERT_TRUE(waitFor([this] { return view->formatsPanel() == nullptr; }));
}

// "Show log" hands the log's folder to the file browser (xdg-open here, without a shell), or says
// where the log is when none starts; the log never claims it was shown.
TEST_F(FormatsView, ShowLogRevealsTheFolderOrSaysWhereTheLogIs)
{
    openView();
    // The space in the name makes a command line split at blanks show up as wrong arguments.
    const auto tools = dataDir.getSiblingFile("tools with space");
    const auto handed = tools.getChildFile("handed.txt");
    writeText(tools.getChildFile("xdg-open"),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" \"" +
                  handed.getFullPathName() + "\"\n");
    ASSERT_TRUE(tools.getChildFile("xdg-open").setExecutePermission(true));
    const auto logFile = log::currentFile();

    {
        // Scoped to the call that starts the program, so the rest of the test has its usual PATH
        // again.
        ScopedEnv path("PATH", tools.getFullPathName());
        view->actions().headerEntries()[1].action();
    }
    ASSERT_TRUE(waitFor([&] { return handed.existsAsFile(); }));
    EXPECT_EQ(handed.loadFileAsString(), logFile.getParentDirectory().getFullPathName() + "\n")
        << "the folder, as one argument";
    EXPECT_TRUE(questions->empty());

    {
        // A folder that doesn't exist, so no xdg-open can be found and the fallback note must
        // appear. It is there as soon as the action returns, without a wait.
        ScopedEnv path("PATH", tools.getChildFile("none").getFullPathName());
        view->actions().headerEntries()[1].action();
    }
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.message, "Lumaret's log is the file Lumaret.log in " +
                                                       logFile.getParentDirectory().getFullPathName() + ".");
    EXPECT_TRUE(questions->front().question.dismiss.isEmpty()) << "a note";
    const auto lines = logFile.loadFileAsString();
    EXPECT_FALSE(lines.contains("was shown")) << lines;
    EXPECT_TRUE(lines.contains("no file browser could be started")) << lines;
}

TEST_F(FormatsView, UnchoosingAKindOffersToRemoveItAndChoosingItAgainToAddIt)
{
    publishProduct("nova", {"vst3", "au"});
    openView();
    view->work().install("nova");
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    ASSERT_TRUE(destination("au", "nova.component").isDirectory());
    ASSERT_EQ(text::componentsSentence(view->library().product("nova")->latest, &view->library().formats()),
              "VST3 plugin and Audio Unit.");

    view->showFormats();
    tick("au", false);
    // No further wait is needed: tick() returns once the choice is taken, and the question is
    // asked in the same posted call.
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "Remove Audio Unit from 1 product?");
    EXPECT_EQ(questions->front().question.confirm, "Remove");
    EXPECT_EQ(text::componentsSentence(view->library().product("nova")->latest, &view->library().formats()),
              "VST3 plugin.");
    questions->front().answer(true);
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_FALSE(destination("au", "nova.component").exists());
    EXPECT_TRUE(destination("vst3", "nova.vst3").isDirectory());
    // The receipt must drop the removed path and keep the other, or a later uninstall would work
    // from a wrong list.
    EXPECT_EQ(receipt("nova").paths, StringArray{destination("vst3", "nova.vst3").getFullPathName()});

    tick("au", true);
    // Answered questions stay in the list, so the count grows through a test: front() is the first
    // one asked and back() the latest.
    ASSERT_EQ(questions->size(), 2u);
    EXPECT_EQ(questions->back().question.title, "Add Audio Unit to 1 product?");
    questions->back().answer(true);
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));
    EXPECT_TRUE(destination("au", "nova.component").isDirectory());
}

// As in the demo at its start: a product on disk from before the manager, in no receipt. Unticking a
// kind it has asks; "Keep" leaves the row saying the kind is there and not chosen, and its menu
// removes it.
TEST_F(FormatsView, UnchoosingAKindAProductHasOnDiskAsksAndKeepLeavesTheRowTrue)
{
    publishProduct("brume", {"vst3", "au", "clap"}, "1.4.0");
    for (auto* type : {"vst3", "au", "clap"})
    {
        const auto name = String("brume") + formats::find(type)->bundleEnding;
        // Made in a folder of its own and then moved into place, at a version older than the
        // published 1.4.0, as if it had been installed by other means.
        const auto made = bundle("earlier/" + name, "1.3.2");
        ASSERT_TRUE(destination(type, name).getParentDirectory().createDirectory());
        ASSERT_TRUE(made.moveFileTo(destination(type, name)));
    }
    openView();
    // On disk but in no receipt. The questions and menu entries below must therefore go by what is
    // found on disk.
    ASSERT_FALSE(view->library().product("brume")->managed);
    ASSERT_EQ(componentsLine("brume"), "VST3 plugin, Audio Unit and CLAP plugin.");

    view->showFormats();
    tick("au", false);
    ASSERT_EQ(questions->size(), 1u) << "a product has it on disk";
    EXPECT_EQ(questions->front().question.title, "Remove Audio Unit from 1 product?");
    EXPECT_EQ(questions->front().question.message,
              "This removes the Audio Unit of brume. Choose Audio Unit again to add it back.");
    // The "Keep" answer: the files stay, while the kind remains unchosen.
    questions->front().answer(false);
    waitSettled();
    EXPECT_TRUE(destination("au", "brume.component").isDirectory());
    EXPECT_EQ(componentsLine("brume"), "VST3 plugin, Audio Unit and CLAP plugin. Audio Unit isn't chosen.");
    // The kind is present, so offering to add it would be wrong; only removal makes sense.
    EXPECT_EQ(menuEntry("brume", "Add Audio Unit"), nullptr);

    const auto remove = menuEntry("brume", "Remove Audio Unit" + text::ellipsis);
    ASSERT_NE(remove, nullptr) << "Keep is no dead end";
    remove();
    ASSERT_EQ(questions->size(), 2u);
    EXPECT_EQ(questions->back().question.title, "Remove Audio Unit from 1 product?");
    EXPECT_TRUE(questions->back().question.destructive);
    questions->back().answer(true);
    waitSettled();
    EXPECT_FALSE(destination("au", "brume.component").exists());
    EXPECT_TRUE(destination("vst3", "brume.vst3").isDirectory());
    EXPECT_EQ(componentsLine("brume"), "VST3 plugin and CLAP plugin.");
    EXPECT_EQ(menuEntry("brume", "Remove Audio Unit" + text::ellipsis), nullptr);
}

// Installed while a kind was unchosen, then the kind chosen again and "Not now": the row says the
// kind isn't installed (not what the release has), and its menu adds it.
TEST_F(FormatsView, NotNowLeavesTheRowSayingTheKindIsMissingAndItsMenuAddsIt)
{
    publishProduct("nordlys", {"vst3", "au"});
    openView();
    view->showFormats();
    tick("au", false);
    // Nothing is installed yet, so there is nothing to remove and no question to ask.
    ASSERT_TRUE(questions->empty());
    view->work().install("nordlys");
    waitSettled();
    ASSERT_FALSE(destination("au", "nordlys.component").exists());

    tick("au", true);
    ASSERT_EQ(questions->size(), 1u);
    EXPECT_EQ(questions->front().question.title, "Add Audio Unit to 1 product?");
    // The "Not now" answer: the kind is chosen from here on but not installed, the reverse of the
    // state after "Keep".
    questions->front().answer(false);
    waitSettled();
    EXPECT_EQ(componentsLine("nordlys"), "VST3 plugin. Audio Unit isn't installed.");

    const auto add = menuEntry("nordlys", "Add Audio Unit");
    ASSERT_NE(add, nullptr) << "Not now is no dead end";
    add();
    waitSettled();
    EXPECT_TRUE(destination("au", "nordlys.component").isDirectory());
    EXPECT_EQ(componentsLine("nordlys"), "VST3 plugin and Audio Unit.");
    EXPECT_EQ(menuEntry("nordlys", "Add Audio Unit"), nullptr);
}

// Removing a kind shows an uninstall on each product it touches, and takes away only those: a
// product's own install that runs meanwhile keeps its job (and with it its progress and Cancel).
TEST_F(FormatsView, RemovingAKindLeavesTheJobOfAnInstallThatRunsMeanwhile)
{
    publishProduct("nova", {"vst3", "au"});
    openView();
    view->work().install("nova");
    ASSERT_TRUE(waitFor([this] { return view->library().jobs().empty() && settled(); }));

    const CancelToken stop;
    // Set by hand, with no install behind it, so that it can't end by itself. If it disappears,
    // the removal took it.
    view->library().setJob("nova", Job::installing(InstallStage::downloading, 0.25, stop));
    bool ended = false;
    // Called directly, past the question the panel would ask, with a copy of the product as it is
    // now.
    view->work().removeKind("au", {*view->library().product("nova")},
                            [&ended](const Result&) { ended = true; });
    ASSERT_TRUE(waitFor([&ended] { return ended; }));

    ASSERT_NE(view->library().job("nova"), nullptr) << "the install's job is not the removal's to end";
    EXPECT_TRUE(view->library().job("nova")->isAt(InstallStage::downloading));
    // Nothing else would end this made-up job, so it is cleared before the fixture is torn down.
    view->library().clearJob("nova");
}

TEST_F(FormatsView, AReleaseWithNoneOfTheChosenKindsSaysSoInsteadOfOfferingInstall)
{
    publishProduct("nova", {"au"});
    openView();
    // The same row offers Install while the kind is chosen, which shows that the change below
    // comes from the choice and not from the release.
    ASSERT_EQ(row("nova")->offer(), ProductRow::Offer::install);
    view->showFormats();
    tick("au", false);
    EXPECT_TRUE(questions->empty()) << "nothing installed has it";

    auto* r = row("nova");
    EXPECT_EQ(r->offer(), ProductRow::Offer::none);
    EXPECT_FALSE(r->action.isVisible());
    EXPECT_EQ(
        text::status(*view->library().product("nova"), nullptr, Reach::online, &view->library().formats())
            .text,
        noChosenFormatsMessage());
    // The row's accessible description carries the same words, so a screen reader gives the reason
    // that Install is missing.
    EXPECT_EQ(r->getDescription(), noChosenFormatsMessage());
}
} // namespace
} // namespace lumaret::test

namespace lumaret::test
{
namespace
{
// Uses the panel alone, without a view, server or saved settings, so the keys are tested against
// its two callbacks only.
TEST(FormatsPanelKeys, SpaceTicksAndEscapeCloses)
{
    LumaretLook look;
    FormatsPanel panel({"vst3", "au"}, look);
    panel.setSize(680, 560);
    std::vector<std::pair<String, bool>> chosen;
    int closed = 0;
    panel.onChoose = [&](const String& kind, bool on) { chosen.push_back({kind, on}); };
    panel.onClose = [&] { ++closed; };
    EXPECT_EQ(panel.chosen(), StringArray({"vst3", "au"}));
    // Held as a Component because keyPressed is public there, while juce::Button makes it
    // protected.
    juce::Component& clap = *panel.box("clap");
    EXPECT_TRUE(clap.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    // The click may arrive after keyPressed has returned, so the loop runs until it does. The
    // check below then catches both a time-out and a double report.
    runUntil([&] { return !chosen.empty(); }, 2000);
    ASSERT_EQ(chosen.size(), 1u);
    // "clap" was not among the kinds the panel started with, so the key must report it as switched
    // on.
    EXPECT_EQ(chosen[0], std::make_pair(String("clap"), true));
    EXPECT_TRUE(panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // Checked without a wait: the panel calls onClose during the key press, and removing the panel
    // is left to its owner.
    EXPECT_EQ(closed, 1);
    // An unknown kind gives nullptr and not a new box, which is why tick() checks the pointer
    // first.
    EXPECT_EQ(panel.box("midi"), nullptr);
}
} // namespace
} // namespace lumaret::test
