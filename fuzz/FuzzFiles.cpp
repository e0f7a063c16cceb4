/*
 * Gives fuzz targets one folder per process, made by the first scratch() call, which also points
 * the LUMARET_* variables into it. Code that reads those variables before that call would not see
 * the new values. The folder is deleted with the static object at normal exit, which std::abort
 * skips.
 */
#include "fuzz/FuzzFiles.h"

#include <cstdlib>
#include <string>

namespace lumaret::fuzz
{
namespace
{
struct Scratch
{
    Scratch()
    {
        folder = juce::File::createTempFile("lumaret-fuzz");
        folder.createDirectory();
        setenv("LUMARET_DATA_DIR", folder.getChildFile("data").getFullPathName().toRawUTF8(), 1);
        setenv("LUMARET_INSTALL_ROOT", folder.getChildFile("root").getFullPathName().toRawUTF8(), 1);
        unsetenv("LUMARET_API_URL");
        setenv("LUMARET_NO_RELAUNCH", "1", 1);
    }
    ~Scratch() { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

const juce::File& scratch()
{
    static Scratch instance;
    return instance.folder;
}

void writeBytes(const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    file.deleteFile();
    file.replaceWithData(data, size);
}

void writeBytes(const juce::File& file, const std::string& bytes)
{
    writeBytes(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
} // namespace lumaret::fuzz
