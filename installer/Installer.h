#pragma once

// Every unit of the installer at once, for a caller that uses several; a caller that needs one
// includes that unit's header, which sits beside the file that implements it.
#include "installer/InstallPlan.h"
#include "installer/InstallProgress.h"
#include "installer/InstalledVersion.h"
#include "installer/PlanApplication.h"
#include "installer/PlanJournal.h"
#include "installer/Staging.h"
#include "installer/Uninstall.h"
#include "installer/WorkFolder.h"
