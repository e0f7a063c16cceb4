#pragma once

#include "flows/Session.h"
#include "installer/Installer.h"

#include <initializer_list>
#include <utility>

namespace lumaret::flows
{
/** A new JSON object with the given members, in the given order. */
var object(std::initializer_list<std::pair<const char*, var>> members);

Snapshot refresh(Session& session);
Result install(Session& session, const String& id, const InstallProgress& progress);
Result uninstall(Session& session, const String& id);
} // namespace lumaret::flows
