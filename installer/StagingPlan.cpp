#include "installer/StagingChecks.h"

#include "core/CodeSignature.h"
#include "core/Platform.h"
#include "installer/Reasons.h"

namespace lumaret
{
namespace
{
bool isInsideADestinationRoot(const File& folder)
{
    for (const auto& root : platform::destinationRoots())
        if (folder == root || folder.isAChildOf(root))
            return true;
    return false;
}
} // namespace

Result planComponent(const Component& component, const File& stagedFolder, InstallPlan& plan,
                     Installer::Outcome& outcome, const CancelToken& cancel)
{
    auto source = stagedItem(stagedFolder, component.source);
    if (source == File())
        return Result::fail(say(reasons::downloadMissing, {component.source}));

    // Under the install-root override any type names a folder there; one that climbs out of the
    // root ("..") is no more supported than an unknown type.
    Component typeOnly;
    typeOnly.type = component.type;
    const auto typeFolder = platform::destinationFor(typeOnly);
    const auto destination = platform::destinationFor(component);
    if (destination == File() || !isInsideADestinationRoot(typeFolder))
        return Result::fail(say(reasons::kindUnsupported, {component.type.toUpperCase()}));

    // The source is appended to its type's folder as written, so a path that climbs out of the
    // staged folder and back in ("../staged/x") would land beside that folder instead of in it.
    if (!destination.isAChildOf(typeFolder))
        return Result::fail(say(reasons::downloadMissing, {component.source}));

    if (source.isDirectory())
        switch (signature::checkProduct(source, cancel))
        {
        case signature::Verdict::valid:
            break;
        case signature::Verdict::cancelled:
            return Result::fail(say(reasons::cancelled));
        case signature::Verdict::broken:
            return Result::fail(say(reasons::signatureBroken, {component.source}));
        case signature::Verdict::otherTeam:
            return Result::fail(say(reasons::otherTeam, {component.source}));
        }

    const bool windows = platform::name() == "windows";
    if (windows && component.type == "app" && !source.isDirectory())
    {
        // An app that arrives as a single file gets a folder of its own, like a bundle.
        const auto holder = stagedFolder.getChildFile("app-" + destination.getFileName());
        if (!holder.createDirectory() || !source.moveFileTo(holder.getChildFile(source.getFileName())))
            return Result::fail(say(reasons::couldNotPrepare, {component.source}));
        source = holder;
    }

    for (const auto& name : component.replaces)
    {
        const auto sibling = replacedSibling(destination, name);
        if (sibling != File() && sibling.exists() && sibling != destination)
            plan.steps.add({InstallPlan::Step::Action::remove, File(), sibling});
    }

    plan.steps.add({InstallPlan::Step::Action::install, source, destination});
    outcome.paths.add(destination.getFullPathName());

    if (windows && component.type == "app")
    {
        const auto launch = component.launch.isNotEmpty() ? component.launch : component.source;
        const auto target = destination.getChildFile(launch);
        const auto shortcut =
            platform::shortcutFolder().getChildFile(target.getFileNameWithoutExtension() + ".lnk");
        plan.steps.add({InstallPlan::Step::Action::shortcut, target, shortcut});
        outcome.shortcuts.add(shortcut.getFullPathName());
    }
    return Result::ok();
}
} // namespace lumaret
