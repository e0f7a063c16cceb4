// The "•••" menus as data: which entries a product's record, job and kept version bring.
#include "ViewFixture.h"
#include "ui/ProductMenu.h"

#include "core/Platform.h"
#include "ui/Translation.h"

namespace lumaret::test
{
namespace
{
using menu::Action;

// Keeps the order of the entries and drops everything else, so one comparison of vectors settles
// both which entries a menu has and where they stand. Texts and the enabled flag are lost here and
// are checked by index further down.
std::vector<Action> actions(const std::vector<menu::Entry>& entries)
{
    std::vector<Action> result;
    for (auto& entry : entries)
        result.push_back(entry.action);
    return result;
}

TEST(ProductMenu, OffersWhatAppliesToTheProduct)
{
    const StringArray plugin{"/Library/Audio/Plug-Ins/VST3/p.vst3"};
    // The blanks around the notes are deliberate: notes with text between blanks still bring
    // whatsNew.
    auto withNotes = productInfo("p", "1.2.0", "", {}, false);
    withNotes.latest.notes = "  Faster.  ";
    flows::KeptVersionInfo older;
    older.version = "1.0.0";
    older.bytesOnDisk = 228000;
    // A copy that differs from older in its version alone, so the missing rollBack in its case can
    // come from nothing but the kept version matching the installed 1.2.0.
    auto same = older;
    same.version = "1.2.0";
    // Has no version, only a size, which is all the entry for removing it can name.
    flows::KeptVersionInfo unreadable;
    unreadable.unreadable = true;
    unreadable.bytesOnDisk = 228000;
    // The flag decides, with the check already over: true puts repair in the menu, even where an
    // update is waiting, and false gives the same menu as no job at all.
    const auto amiss = Job::checked("p.vst3 is missing.", true);
    const auto intact = Job::checked("All 1 components are intact.", false);

    struct Case
    {
        const char* name;
        ProductInfo product;
        // Null stands for no job, and in the next field for no kept version.
        const Job* job;
        const flows::KeptVersionInfo* kept;
        // Open follows this flag and not the paths: "up to date" and "with its app" pass the same
        // product and differ only here.
        bool appPresent;
        std::vector<Action> expected;
    };
    // Reinstall depends on the versions: 1.0.0 installed with 1.2.0 on offer leaves it out, while
    // 1.1.0 installed with 1.0.0 on offer keeps it. Where productInfo's last argument is false,
    // check, uninstall and the kept version's entries stay away, even when a kept version is
    // passed in.
    const Case cases[] = {
        {"not installed", productInfo("p", "1.0.0", ""), nullptr, nullptr, false, {Action::guidedSetup}},
        {"no release, nothing installed", productInfo("p", "", ""), nullptr, nullptr, false, {}},
        {"release notes", withNotes, nullptr, nullptr, false, {Action::guidedSetup, Action::whatsNew}},
        {"up to date",
         productInfo("p", "1.0.0", "1.0.0", plugin, true),
         nullptr,
         nullptr,
         false,
         {Action::guidedSetup, Action::reveal, Action::reinstall, Action::check, Action::uninstall}},
        {"with its app",
         productInfo("p", "1.0.0", "1.0.0", plugin, true),
         nullptr,
         nullptr,
         true,
         {Action::guidedSetup, Action::open, Action::reveal, Action::reinstall, Action::check,
          Action::uninstall}},
        {"update ready",
         productInfo("p", "1.2.0", "1.0.0", plugin, true),
         nullptr,
         nullptr,
         false,
         {Action::guidedSetup, Action::reveal, Action::check, Action::uninstall}},
        {"not ours",
         productInfo("p", "1.0.0", "1.1.0", plugin, false),
         nullptr,
         nullptr,
         false,
         {Action::guidedSetup, Action::reveal, Action::reinstall}},
        {"a check found something amiss",
         productInfo("p", "1.2.0", "1.0.0", plugin, true),
         &amiss,
         nullptr,
         false,
         {Action::guidedSetup, Action::reveal, Action::repair, Action::check, Action::uninstall}},
        {"a check found all intact",
         productInfo("p", "1.0.0", "1.0.0", plugin, true),
         &intact,
         nullptr,
         false,
         {Action::guidedSetup, Action::reveal, Action::reinstall, Action::check, Action::uninstall}},
        {"a version kept",
         productInfo("p", "1.2.0", "1.2.0", plugin, true),
         nullptr,
         &older,
         false,
         {Action::guidedSetup, Action::reveal, Action::reinstall, Action::check, Action::rollBack,
          Action::removeKept, Action::uninstall}},
        {"the version kept is the one installed",
         productInfo("p", "1.2.0", "1.2.0", plugin, true),
         nullptr,
         &same,
         false,
         {Action::guidedSetup, Action::reveal, Action::reinstall, Action::check, Action::removeKept,
          Action::uninstall}},
        {"the kept version's record can't be read",
         productInfo("p", "1.2.0", "1.2.0", plugin, true),
         nullptr,
         &unreadable,
         false,
         {Action::guidedSetup, Action::reveal, Action::reinstall, Action::check, Action::keptUnusable,
          Action::removeKept, Action::uninstall}},
        {"kept, but not ours",
         productInfo("p", "1.2.0", "1.2.0", plugin, false),
         nullptr,
         &older,
         false,
         {Action::guidedSetup, Action::reveal, Action::reinstall}},
    };
    for (auto& c : cases)
        EXPECT_EQ(actions(menu::forProduct(c.product, c.job, c.kept, c.appPresent)), c.expected) << c.name;

    // Same input as the "a version kept" case, whose order gives the indices: guidedSetup is 0,
    // reveal 1, reinstall 2, check 3, rollBack 4 and removeKept 5. An entry added before these
    // shifts them.
    const auto entries =
        menu::forProduct(productInfo("p", "1.2.0", "1.2.0", plugin, true), nullptr, &older, false);
    EXPECT_EQ(entries[4].text, "Roll back to 1.0.0");
    EXPECT_EQ(entries[5].text, text::removeKeptEntry("1.0.0", 228000));

    // What can't be put back says so on a line that can't be chosen; its bytes can be freed.
    const auto unusable =
        menu::forProduct(productInfo("p", "1.2.0", "1.2.0", plugin, true), nullptr, &unreadable, false);
    EXPECT_EQ(unusable[4].text, "Kept version can't be used");
    EXPECT_FALSE(unusable[4].enabled);
    EXPECT_EQ(unusable[5].text, "Remove kept version (" + words::bytes(228000) + ")" + text::ellipsis);
    EXPECT_TRUE(unusable[5].enabled);
}

// Where the installed kinds differ from the chosen ones, the menu offers the way to bring them in
// line: adding needs the server, removing doesn't; nothing while a job runs.
TEST(ProductMenu, OffersToAddOrRemoveTheKindsThatDifferFromTheChoice)
{
    Settings settings{File()};
    // Only this kind is switched off. The others keep their defaults, and the "Add CLAP" expected
    // below relies on clap being chosen by default.
    settings.choose("au", false);
    auto p = productInfo("p", "1.0.0", "1.0.0", {}, false);
    // The release holds all three kinds, but only vst3 and au get an installed path. So vst3 is
    // chosen and installed, au installed but not chosen, and clap chosen but not installed.
    for (auto* type : {"vst3", "au", "clap"})
    {
        Component component;
        component.type = type;
        // The result of find is used unchecked, so each type in the list has to be one it knows.
        component.source = String("p") + formats::find(type)->bundleEnding;
        p.latest.components.add(component);
        // The path comes from the platform's own rule for the component, so it fits whichever
        // system runs the test.
        if (String(type) != "clap")
            p.paths.add(platform::destinationFor(component).getFullPathName());
    }
    // Captures by reference, so a later call sees the choices changed in between. Other entries
    // are filtered out, and each text is joined to its kind to check both at once.
    const auto apart = [&](bool online, const Job* job)
    {
        StringArray texts;
        for (auto& entry : menu::forProduct(p, job, nullptr, false, &settings, online))
            if (entry.action == Action::addKind || entry.action == Action::removeKind)
                texts.add(entry.text + "/" + entry.kind);
        return texts;
    };
    EXPECT_EQ(apart(true, nullptr), StringArray(std::initializer_list<String>{
                                        "Add CLAP/clap", "Remove Audio Unit" + text::ellipsis + "/au"}));
    // Offline, the entry for clap goes and the one for au stays.
    EXPECT_EQ(apart(false, nullptr), StringArray("Remove Audio Unit" + text::ellipsis + "/au"));
    const auto running = Job::installing(InstallStage::downloading);
    EXPECT_TRUE(apart(true, &running).isEmpty());
    // Both choices must flip to bring things in line: chosen and installed are then both vst3 and
    // au.
    settings.choose("au", true);
    settings.choose("clap", false);
    EXPECT_TRUE(apart(true, nullptr).isEmpty()) << "as chosen";
}

TEST(ProductMenu, TheAppIsTheLastInstalledPathThatIsNoPlugin)
{
    // An empty path name stands for no app found.
    const auto app = [](const StringArray& paths)
    { return menu::appOf(productInfo("p", "1.0.0", "1.0.0", paths, true)).getFullPathName(); };
    EXPECT_EQ(app({}), "");
    EXPECT_EQ(app({"/p/P.vst3", "/p/P.component", "/p/P.clap", "/p/P.aaxplugin"}), "");
    // The plug-in comes last here, so the search has to pass over it rather than just take the
    // final path.
    EXPECT_EQ(app({"/a/P.app", "/p/P.vst3"}), "/a/P.app");
    EXPECT_EQ(app({"/a/P.app", "/b/Q.app"}), "/b/Q.app");
    // A path without an ending counts too: the test is for not being a plug-in, not for ".app".
    EXPECT_EQ(app({"/p/P.vst3", "/bin/p-tool"}), "/bin/p-tool");
}

TEST(ProductMenu, TheHeadersMenuHoldsTheManagersOwnThings)
{
    // Takes no arguments, so no product, job or setting is handed in to alter this menu.
    const auto entries = menu::forHeader();
    EXPECT_EQ(actions(entries), (std::vector<Action>{Action::formats, Action::showLog, Action::about}));
    EXPECT_EQ(entries[0].text, "Plug-in formats" + text::ellipsis);
    EXPECT_EQ(entries[1].text, "Show log");
    EXPECT_EQ(entries[2].text, "About Lumaret");
}
} // namespace
} // namespace lumaret::test
