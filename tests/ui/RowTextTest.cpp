#include "ui/ProductRow.h"
#include "ViewFixture.h"

namespace lumaret::test
{
namespace
{
const String ellipsis = String::charToString(0x2026);

struct StatusCase
{
    const char* name;
    const char* latest;
    const char* installed;
    std::optional<Job> job;
    bool online;
    String text;
    bool isError;
};

Job running(InstallStage stage, double fraction)
{
    return Job::installing(stage, fraction);
}

Job failed(const String& error)
{
    return Job::failed(error);
}

TEST(ProductRowStatus, SaysWhereTheProductStands)
{
    const StatusCase cases[] = {
        {"ready to install", "1.2.0", "", {}, true, "Version 1.2.0 is ready to install.", false},
        {"update ready",
         "1.2.0",
         "1.1.0",
         {},
         true,
         "Version 1.1.0 installed. Version 1.2.0 is ready.",
         false},
        {"unreadable version, release known",
         "1.0.0",
         "0.0.0",
         {},
         true,
         "Version 0.0.0 installed. Version 1.0.0 is ready.",
         false},
        {"unreadable version, no release", "", "0.0.0", {}, false, "Installed.", false},
        {"up to date", "1.2.0", "1.2.0", {}, true, "Version 1.2.0 installed and up to date.", false},
        {"newer than the release",
         "1.2.0",
         "1.3.0",
         {},
         true,
         "Version 1.3.0 installed and up to date.",
         false},
        {"no release, online", "", "", {}, true, "Not available for this computer yet.", false},
        {"no release, offline", "", "", {}, false, "Connect to the internet to install.", false},
        {"downloading with a size", "1.2.0", "", running(InstallStage::downloading, 0.426), true,
         "Downloading 43%", false},
        {"downloading without a size", "1.2.0", "", running(InstallStage::downloading, -1.0), true,
         "Downloading" + ellipsis, false},
        {"preparing", "1.2.0", "", running(InstallStage::preparing, -1.0), true, "Preparing" + ellipsis,
         false},
        {"installing", "1.2.0", "1.1.0", running(InstallStage::installing, -1.0), true,
         "Installing" + ellipsis, false},
        {"uninstalling", "1.2.0", "1.2.0", Job::uninstalling(), true, "Uninstalling" + ellipsis, false},
        {"failed", "1.2.0", "1.1.0", failed("The download was damaged."), true, "The download was damaged.",
         true},
        {"a finished record without error", "1.2.0", "", Job{}, true, "Version 1.2.0 is ready to install.",
         false},
    };
    for (auto& c : cases)
    {
        ProductRow::view_online = c.online;
        const auto product = productInfo("p", c.latest, c.installed);
        const auto status = ProductRow::describe(product, c.job ? &*c.job : nullptr);
        EXPECT_EQ(status.text, c.text) << c.name;
        EXPECT_EQ(status.isError, c.isError) << c.name;
    }
    ProductRow::view_online = true;
}

TEST(ProductRowDetails, NamesWhatTheReleaseContainsOnce)
{
    const std::pair<StringArray, String> cases[] = {
        {{"vst3", "au", "clap"}, "VST3 plugin, Audio Unit and CLAP plugin."},
        {{"app"}, "Standalone app."},
        {{"vst3", "vst3", "au"}, "VST3 plugin and Audio Unit."},
        {{}, ""},
        {{"aax", "midi", "app"}, "AAX plugin and standalone app."},
        {{"midi"}, ""},
    };
    for (auto& [types, sentence] : cases)
    {
        Release release;
        for (auto& type : types)
        {
            Component c;
            c.type = type;
            release.components.add(c);
        }
        EXPECT_EQ(ProductRow::componentsSentence(release), sentence) << types.joinIntoString(",");
    }
}
} // namespace
} // namespace lumaret::test
