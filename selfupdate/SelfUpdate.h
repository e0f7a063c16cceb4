#pragma once

#include "core/Api.h"

#include <functional>

namespace lumaret::selfupdate
{
using Progress = std::function<bool(double fraction)>;

File currentApp();
String whyNot();
Result update(const Api& api, const String& version, const String& sha256, int64 size,
              const Progress& progress);
void relaunchAfterExit();
String teamOf(const File& bundle);
} // namespace lumaret::selfupdate
