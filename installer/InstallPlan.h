#pragma once

#include "core/Juce.h"
#include "installer/ReceiptChange.h"

namespace lumaret
{
/** An ordered list of file operations and the folder that keeps what they displace. */
struct InstallPlan
{
    struct Step
    {
        /** What a step does: install puts `from` at `to`, remove takes `to` away, shortcut writes a
            shortcut at `to` that opens `from`; whatever was at `to` goes to the backup first.
            unknown stands for an action a plan document names that this manager doesn't know:
            applying it fails. */
        enum class Action
        {
            install,
            remove,
            shortcut,
            unknown
        };

        Action action = Action::unknown;
        File from;
        File to;

        /** The action's name in a plan document: "install", "remove" or "shortcut"; empty for
            unknown. */
        static String actionName(Action action);
        /** The action a plan document's name stands for; unknown for any other text. */
        static Action actionNamed(const String& name);

        bool operator==(const Step& other) const
        {
            return action == other.action && from == other.from && to == other.to;
        }
        bool operator!=(const Step& other) const { return !(*this == other); }
    };

    juce::Array<Step> steps;
    File backupDir;
    /** Where what the steps displace goes once the plan has been applied, instead of being
        deleted: a product's kept-version folder (see KeptVersion.h); the empty file for none. */
    File keepDir;
    /** The version of what the steps displace, recorded with it in keepDir. Empty with a keepDir:
        what the steps displace is deleted, and so is the version kept in keepDir (it is the one
        the plan installs). */
    String keepVersion;
    /** The receipt change that the plan makes true together with its files; none by default. */
    ReceiptChange receipt;

    var toVar() const;
    static InstallPlan fromVar(const var& v);
    bool needsElevation() const;

    bool operator==(const InstallPlan& other) const
    {
        return backupDir == other.backupDir && steps == other.steps && keepDir == other.keepDir &&
               keepVersion == other.keepVersion && receipt == other.receipt;
    }
    bool operator!=(const InstallPlan& other) const { return !(*this == other); }
};
} // namespace lumaret
