#include "core/Log.h"

#include "core/Platform.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret::log
{
namespace
{
const char* const baseName = "Lumaret";

File rotatedFile(const File& current, int n)
{
    return current.getSiblingFile(String(baseName) + "." + String(n) + ".log");
}

String levelName(Level level)
{
    switch (level)
    {
    case Level::info:
        return "info ";
    case Level::warning:
        return "warn ";
    case Level::error:
        return "ERROR";
    }
    return {};
}

String timestamp()
{
    const auto now = juce::Time::currentTimeMillis();
    const auto seconds = (std::time_t)(now / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &parts);
    return String(text) + "." + String(now % 1000).paddedLeft('0', 3) + "Z";
}

/** The log file of this process, opened for each line. The file is looked up by name before every line, so a
    change of data folder (tests) or a rotation by another process is followed at once. */
class Writer
{
public:
    void write(const String& line)
    {
        const std::lock_guard<std::mutex> held(lock);
        // Closed after every line: a log held open would keep the disk of the data folder busy (it
        // couldn't be ejected or unmounted) for as long as the manager runs.
        const struct Closing
        {
            Writer& writer;
            ~Closing() { writer.close(); }
        } closing{*this};
        const auto file = currentFile();
        if (!isOpenAt(file) && !open(file))
        {
            ++dropped;
            return;
        }
        auto text = line;
        if (dropped > 0)
            text = timestamp() + " " + String(getpid()) + " warn  " + String(dropped) +
                   " earlier lines could not be written\n" + text;
        rotateIfFull(file, (int64)text.getNumBytesAsUTF8());
        if (descriptor < 0)
        {
            ++dropped;
            return;
        }
        const auto before = ::lseek(descriptor, 0, SEEK_END);
        size_t written = 0;
        if (!writeAll(text.toRawUTF8(), text.getNumBytesAsUTF8(), written))
        {
            // A line cut short by a full disk would run into the next one: it goes, unless another
            // process has written after it meanwhile.
            if (written > 0 && before >= 0 && ::lseek(descriptor, 0, SEEK_END) == before + (off_t)written)
            {
                [[maybe_unused]] const auto ignored = ::ftruncate(descriptor, before);
            }
            ++dropped;
            return;
        }
        dropped = 0;
    }

private:
    bool isOpenAt(const File& file) const
    {
        if (descriptor < 0 || file != openFile)
            return false;
        struct stat named = {}, opened = {};
        return stat(file.getFullPathName().toRawUTF8(), &named) == 0 && fstat(descriptor, &opened) == 0 &&
               named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
    }

    bool open(const File& file)
    {
        close();
        descriptor =
            ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return false;
        openFile = file;
        return true;
    }

    void close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        openFile = File();
    }

    // The oldest file goes; each other moves up one. Renames need no free space, so a full disk
    // rotates too (and the fresh file then takes lines again as soon as there is room).
    void rotateIfFull(const File& file, int64 adding)
    {
        struct stat opened = {};
        if (fstat(descriptor, &opened) != 0 || opened.st_size == 0 ||
            opened.st_size + adding <= rotateAtBytes)
            return;
        rotatedFile(file, keptFiles).deleteFile();
        for (int n = keptFiles - 1; n >= 1; --n)
            std::rename(rotatedFile(file, n).getFullPathName().toRawUTF8(),
                        rotatedFile(file, n + 1).getFullPathName().toRawUTF8());
        std::rename(file.getFullPathName().toRawUTF8(), rotatedFile(file, 1).getFullPathName().toRawUTF8());
        open(file);
    }

    bool writeAll(const char* data, size_t size, size_t& written)
    {
        while (written < size)
        {
            const auto now = ::write(descriptor, data + written, size - written);
            if (now < 0 && errno == EINTR)
                continue;
            if (now <= 0)
                return false;
            written += (size_t)now;
        }
        return true;
    }

    std::mutex lock;
    int descriptor = -1;
    File openFile;
    int64 dropped = 0;
};

// Never destroyed: a worker may still log while the process's statics go away.
Writer& writer()
{
    static auto* instance = new Writer();
    return *instance;
}
} // namespace

void write(Level level, const String& text)
{
    const auto oneLine = text.replaceCharacters("\r\n", "  ");
    writer().write(timestamp() + " " + String(getpid()) + " " + levelName(level) + " " + oneLine + "\n");
}

File folder()
{
#if JUCE_MAC
    const auto logs =
        platform::environment("LUMARET_DATA_DIR").isEmpty()
            ? File::getSpecialLocation(File::userHomeDirectory).getChildFile("Library/Logs/Lumaret")
            : platform::dataDirectory().getChildFile("Logs");
#else
    const auto logs = platform::dataDirectory().getChildFile("Logs");
#endif
    logs.createDirectory();
    return logs;
}

File currentFile()
{
    return folder().getChildFile(String(baseName) + ".log");
}

String bytes(int64 count)
{
    if (count < 1024)
        return String(count) + " bytes";
    const char* units[] = {"KB", "MB", "GB", "TB"};
    auto value = (double)count / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units))
    {
        value /= 1024.0;
        ++unit;
    }
    return (value < 10.0 ? String(value, 1) : String(juce::roundToInt(value))) + " " + units[unit];
}

String answer(int status)
{
    return status == 0 ? String("no answer") : "status " + String(status);
}

String speed(int64 count, double seconds)
{
    if (seconds <= 0.0)
        return "?/s";
    return bytes((int64)((double)count / seconds)) + "/s";
}
} // namespace lumaret::log
