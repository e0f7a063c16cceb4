#pragma once

#include "installer/InstallPlan.h"

// Applying an install plan (PlanApplication.cpp) and the helper mode around it
// (PlanApplicationFile.cpp). See Staging.h for the threading of every Installer function.
namespace lumaret::Installer
{
/** Applies a plan in this process after checking that every destination's folder is writable;
    on failure everything is rolled back and the result says which item failed (and where a
    backup that could not be put back is kept). */
Result runPlan(const InstallPlan& plan);

/** Applies a plan step by step with a journal and backups, rolling back on the first failing
    step; helperMode first refuses plans that reach outside the work area and the plug-in and
    application folders. Recovers interrupted plans first. */
Result applyPlan(const InstallPlan& plan, bool helperMode);

/** The helper mode (`--apply-plan`): applies a saved plan in helper mode, writes the failure
    text (empty on success) to "<plan>.json.result" and returns the exit status, 0 or 1. */
int applyPlanFile(const File& planFile);
} // namespace lumaret::Installer
