#include "installer/PlanApplication.h"

#include "core/Json.h"

namespace lumaret
{
int Installer::applyPlanFile(const File& planFile)
{
    var document;
    json::parseFile(planFile, document);
    const auto plan = InstallPlan::fromVar(document);
    const auto applied = applyPlan(plan, true);

    // Without a real plan path there is no folder to answer in (an empty path would mean "/").
    if (planFile != File())
        planFile.withFileExtension(".json.result")
            .replaceWithText(applied.getErrorMessage(), false, false, "\r\n");
    return applied.wasOk() ? 0 : 1;
}
} // namespace lumaret
