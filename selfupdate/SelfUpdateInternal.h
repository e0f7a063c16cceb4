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

/** A value of the bundle's Contents/Info.plist, or empty. */
String plistValue(const File& bundle, const String& key);
} // namespace lumaret::selfupdate
