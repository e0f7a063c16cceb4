#pragma once

#include "installer/InstallPlan.h"

// Applying an install plan (PlanApplication.cpp) and the helper mode around it
// (PlanApplicationFile.cpp). See Staging.h for the threading of every Installer function.
namespace lumaret::Installer
{
/** Applies a plan in this process after checking that every destination's folder is writable;
    on failure everything is rolled back and the result says which item failed (and where a
    backup that could not be put back is kept). See applyPlan for the receipt. */
Result runPlan(const InstallPlan& plan, bool* recorded = nullptr);

/** Applies a plan step by step with a journal and backups, rolling back on the first failing
    step; helperMode first refuses plans that reach outside the work area and the plug-in and
    application folders. Recovers interrupted plans first. The plan's receipt change is written
    once the plan is committed, and only then (a failed plan leaves the receipt as it was);
    recorded, when given, says whether the state file holds it. When it does not (the file could
    not be written, or in helper mode, which leaves receipts to the manager), the plan's journal
    stays in its work folder and the next recovery outside helper mode writes it. */
Result applyPlan(const InstallPlan& plan, bool helperMode, bool* recorded = nullptr);

/** The helper mode (`--apply-plan`): applies a saved plan in helper mode, writes the failure
    text (empty on success) to "<plan>.json.result" and returns the exit status, 0 or 1. The
    manager records the plan's receipt by recovering its journal (recoverInterruptedPlans) once
    the helper has exited. */
int applyPlanFile(const File& planFile);
} // namespace lumaret::Installer
