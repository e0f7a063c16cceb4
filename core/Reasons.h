/*
 * Holds the fixed sentences as compile-time constants, which callers turn into text through say,
 * as runTool and noChosenFormatsMessage do. The ofCore table points at the same objects, so a new
 * reason has to be added in both places.
 */
#pragma once

#include "core/Reason.h"

// The reasons the server client gives (see Reason.h).
namespace lumaret::reasons
{
inline constexpr Reason insecureServer{"The server's address is not secure."};
inline constexpr Reason insecureDownload{"The download address is not secure."};
// Worded for both: no internet here, or the server down.
inline constexpr Reason unreachable{
    "Lumaret's server can't be reached right now. Check your internet connection, or try again later."};
inline constexpr Reason stalled{"Lumaret's server stopped sending the download."};
inline constexpr Reason unanswered{"Lumaret's server didn't answer in time. Try again shortly."};
inline constexpr Reason answerCut{"The connection to Lumaret's server broke off. Try again shortly."};
inline constexpr Reason cut{"The connection to Lumaret's server broke off during the download."};
inline constexpr Reason diskFull{"Couldn't write the download to disk. Is the disk full?"};
inline constexpr Reason cancelled{"Cancelled."};
// With "503" as its argument this reads "The server returned an error (503). Try again shortly."
// The numbers mask stays 0, so {0} is not marked for number formatting.
inline constexpr Reason serverError{"The server returned an error ({0}). Try again shortly."};
inline constexpr Reason downloadFailed{"The download failed ({0})."};
inline constexpr Reason unreadableAnswer{"The server's answer couldn't be read. Try again shortly."};
inline constexpr Reason downloadNotWritten{"Couldn't write the download to disk: {0}"};
inline constexpr Reason noChosenFormats{"This release has only formats you chose not to install."};
inline constexpr Reason couldNotRun{"Couldn't run {0}"};
inline constexpr Reason timedOut{"{0} timed out"};

/** Every reason above. */
inline constexpr const Reason* ofCore[] = {
    &insecureServer,
    &insecureDownload,
    &unreachable,
    &stalled,
    &unanswered,
    &answerCut,
    &cut,
    &diskFull,
    &cancelled,
    &serverError,
    &downloadFailed,
    &unreadableAnswer,
    &downloadNotWritten,
    &noChosenFormats,
    &couldNotRun,
    &timedOut,
};
} // namespace lumaret::reasons
