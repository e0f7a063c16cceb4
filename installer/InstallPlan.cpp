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

using Action = InstallPlan::Step::Action;
// The only place the actions are written as text: the plan document.
const std::pair<Action, const char*> actionNames[] = {
    {Action::install, "install"}, {Action::remove, "remove"}, {Action::shortcut, "shortcut"}};
} // namespace

String InstallPlan::Step::actionName(Action action)
{
    for (auto& [known, name] : actionNames)
        if (known == action)
            return name;
    return {};
}

InstallPlan::Step::Action InstallPlan::Step::actionNamed(const String& name)
{
    for (auto& [action, known] : actionNames)
        if (name == known)
            return action;
    return Action::unknown;
}

var InstallPlan::toVar() const
{
    juce::Array<var> stepList;
    for (const auto& step : steps)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("action", Step::actionName(step.action));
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
    // Likewise the receipt: a plan without one applies as it always did.
    if (!receipt.isNone())
        document->setProperty("receipt", receipt.toVar());
    return var(document);
}

InstallPlan InstallPlan::fromVar(const var& v)
{
    InstallPlan plan;
    plan.backupDir = fileFrom(v["backupDir"]);
    plan.keepDir = fileFrom(v["keepDir"]);
    // A version with nowhere to keep it means nothing: read as written, the plan stays the same.
    plan.keepVersion = plan.keepDir == File() ? String() : v["keepVersion"].toString();
    plan.receipt = ReceiptChange::fromVar(v["receipt"]);
    if (const auto* list = v["steps"].getArray())
        for (const auto& element : *list)
            plan.steps.add({Step::actionNamed(element["action"].toString()), fileFrom(element["from"]),
                            fileFrom(element["to"])});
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
