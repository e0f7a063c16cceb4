// A plan file as the helper mode reads it: JSON text, the plan document, and the rules for the
// paths the helper may touch. Nothing is applied: a fuzzer must never move real files.

#include "core/Json.h"
#include "fuzz/FuzzFiles.h"
#include "installer/HelperPaths.h"
#include "installer/InstallPlan.h"

#include <cstdlib>

using namespace lumaret;

namespace
{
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

    // As the helper reads a plan file.
    const auto text = String::createStringFromData(data, (int)size);
    const auto plan = InstallPlan::fromVar(json::parse(text));

    // Reading back what was written gives the same plan.
    if (InstallPlan::fromVar(plan.toVar()) != plan)
        std::abort();

    checkAdmission(plan.backupDir, realRoot);
    for (const auto& step : plan.steps)
    {
        checkAdmission(step.from, realRoot);
        checkAdmission(step.to, realRoot);
    }
    return 0;
}
