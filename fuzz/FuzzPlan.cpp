// A plan file as the helper mode reads it: JSON text, the plan document, and the rules for the
// paths the helper may touch. Nothing is applied: a fuzzer must never move real files.

#include "fuzz/FuzzFiles.h"
#include "installer/HelperPaths.h"
#include "installer/InstallPlan.h"

#include <cstdlib>

using namespace lumaret;

namespace
{
bool samePlan(const InstallPlan& a, const InstallPlan& b)
{
    if (a.backupDir != b.backupDir || a.steps.size() != b.steps.size())
        return false;
    for (int i = 0; i < a.steps.size(); ++i)
        if (a.steps[i].action != b.steps[i].action || a.steps[i].from != b.steps[i].from ||
            a.steps[i].to != b.steps[i].to)
            return false;
    return true;
}

void checkAdmission(const File& file, const String& realRoot)
{
    if (helperpaths::isAllowedForHelper(file) && file != File() &&
        !helperpaths::canonicalPath(file).contains("/Lumaret/work/"))
        std::abort();
    // The only destination root here is the scratch install root.
    if (helperpaths::isAdmittedDestination(file) &&
        !helperpaths::canonicalPath(file).startsWith(realRoot + "/"))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto root = fuzz::scratch().getChildFile("root");
    static const auto realRoot = (root.createDirectory(), helperpaths::canonicalPath(root));

    const auto text = String::fromUTF8(reinterpret_cast<const char*>(data), (int)size);
    const auto plan = InstallPlan::fromVar(juce::JSON::parse(text));

    // Reading back what was written gives the same plan.
    if (!samePlan(InstallPlan::fromVar(plan.toVar()), plan))
        std::abort();

    checkAdmission(plan.backupDir, realRoot);
    for (const auto& step : plan.steps)
    {
        checkAdmission(step.from, realRoot);
        checkAdmission(step.to, realRoot);
    }
    return 0;
}
