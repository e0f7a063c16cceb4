#pragma once

#include "core/Juce.h"

// The manager's record of what it did, for support: one line per event in a plain text file that
// rotates at about 1 MB, keeping a few older files. Any thread of any mode (window, helper,
// renderer) may write, and several processes may share the files. Writing never throws, never
// waits on anything but a short file-system call, and a full or unwritable disk only drops lines.
// Lines hold what the manager did and why it failed; never a request's contents beyond the
// product, version and platform that it sends anyway, and never a download address.
namespace lumaret::log
{
/** How much a line matters to whoever reads the log. */
enum class Level
{
    info,
    warning,
    error
};

/** Appends one line: time (UTC, milliseconds), process id, level and text (line breaks in the text
    become spaces). Lines that could not be written are counted and the count is noted in the
    next line that can. */
void write(Level level, const String& text);

inline void info(const String& text)
{
    write(Level::info, text);
}
inline void warning(const String& text)
{
    write(Level::warning, text);
}
inline void error(const String& text)
{
    write(Level::error, text);
}

/** The folder of the log files: ~/Library/Logs/Lumaret on the Mac; "Logs" in the data folder
    elsewhere and wherever LUMARET_DATA_DIR moves the data folder. Created if missing. */
File folder();

/** The file being written now, "Lumaret.log" in folder() ("Show log" reveals it); older lines are
    in "Lumaret.1.log" (newest) to "Lumaret.<keptFiles>.log". */
File currentFile();

/** A file is rotated once it reaches this size. */
constexpr int64 rotateAtBytes = 1024 * 1024;

/** How many rotated files are kept besides the current one. */
constexpr int keptFiles = 3;

/** Sizes and speeds as the log writes them: "1.5 MB", "340 KB", "12 bytes"; "8.2 MB/s". */
String bytes(int64 count);
String speed(int64 count, double seconds);
/** What a server answered, as the log says it: "status 404", or "no answer" for status 0 (no
    connection, a time-out, a stop). */
String answer(int status);
} // namespace lumaret::log
