#include "installer/InstallPlan.h"

#include "core/Platform.h"

namespace lumaret
{
namespace
{
File fileFrom(const var& v)
{
    const auto path = v.toString();
    return File::isAbsolutePath(path) ? File(path) : File();
}
} // namespace

var InstallPlan::toVar() const
{
    juce::Array<var> stepList;
    for (const auto& step : steps)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("action", step.action);
        object->setProperty("from", step.from.getFullPathName());
        object->setProperty("to", step.to.getFullPathName());
        stepList.add(var(object));
    }

    auto* document = new juce::DynamicObject();
    document->setProperty("steps", stepList);
    document->setProperty("backupDir", backupDir.getFullPathName());
    // Only a plan that keeps what it displaces says so: other plans read as they always did.
    if (keepDir != File())
    {
        document->setProperty("keepDir", keepDir.getFullPathName());
        document->setProperty("keepVersion", keepVersion);
    }
    return var(document);
}

InstallPlan InstallPlan::fromVar(const var& v)
{
    InstallPlan plan;
    plan.backupDir = fileFrom(v["backupDir"]);
    plan.keepDir = fileFrom(v["keepDir"]);
    plan.keepVersion = v["keepVersion"].toString();
    if (const auto* list = v["steps"].getArray())
        for (const auto& element : *list)
            plan.steps.add(
                {element["action"].toString(), fileFrom(element["from"]), fileFrom(element["to"])});
    return plan;
}

bool InstallPlan::needsElevation() const
{
    for (const auto& step : steps)
        if (!platform::canWriteTo(step.to.getParentDirectory()))
            return true;
    return false;
}
} // namespace lumaret
