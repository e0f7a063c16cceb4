#pragma once

#include "selfupdate/SelfUpdate.h"

namespace lumaret::selfupdate
{
/** The three moves of the swap, in the order they may happen. */
enum class Move
{
    currentAside,
    newInPlace,
    currentBack
};

/** Called just before each move of the swap, on the updating thread. */
using MoveObserver = std::function<void(Move, const File& from, const File& to)>;

/** The operations of SelfUpdate.h for a given running copy; the public functions pass
    currentApp(). Tests name a bundle of their own here, and may watch the swap's moves. */
String whyNot(const File& runningCopy);
Result update(const File& runningCopy, const Api& api, const String& version, const String& sha256,
              int64 size, const Progress& progress, const MoveObserver& beforeMove = {},
              const CancelToken& cancel = {});
void relaunchAfterExit(const File& runningCopy, int processId);

/** The shell command that waits for processId to end and then opens the bundle. */
String relaunchCommand(const File& runningCopy, int processId);

/** Runs a tool (macOS path first); sets exitCode (-1 when it could not start or timed out) and
    returns its trimmed output or a failure text. A run cut short by cancel counts as not started. */
String run(const StringArray& arguments, int& exitCode, int timeoutMs, const CancelToken& cancel = {});

/** A value of the bundle's Contents/Info.plist, or empty. */
String plistValue(const File& bundle, const String& key);
} // namespace lumaret::selfupdate
