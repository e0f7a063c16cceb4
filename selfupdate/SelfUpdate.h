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

/** Whether update() ended because the progress callback answered false at 0.96 or 0.98: a failure
    without a message of its own (a false answer during the download ends with "Cancelled."). The
    framework cannot hold an empty failure text (Result::fail ("") reads "Unknown Error"), so test
    with this rather than for an empty text. */
bool isCancellation(const Result& result);
} // namespace lumaret::selfupdate
