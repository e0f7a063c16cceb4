// The answer to "/v1/download", read by the install flow. "@SERVER@" in the input stands for
// this process's server, so that the package address can lead somewhere; the package served
// there is the seed corpus's sample zip, so that inputs announcing its size and digest reach
// unpacking, the component checks and the plan.

#include "core/Platform.h"
#include "flows/Flows.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzServer.h"

#include <cstdlib>
#include <memory>

using namespace lumaret;

namespace
{
// Whatever was installed stayed in the install root (any type names a folder there), nothing
// else appeared in the scratch or data folders (a download that broke off is kept in "partial",
// the version an update replaced in "previous", the log in "Logs"), and the work area is empty
// again.
bool onlyExpected(const File& folder, const StringArray& names)
{
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", File::findFilesAndDirectories))
        if (!names.contains(entry.getFile().getFileName()))
            return false;
    return true;
}

bool contained(const File& scratch, const File& work)
{
    return onlyExpected(scratch, {"data", "root"}) &&
           onlyExpected(scratch.getChildFile("data"),
                        {"work", "partial", "previous", "Logs", "state.json"}) &&
           (!work.exists() || work.getNumberOfChildFiles(File::findFilesAndDirectories) == 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratch();
    // The stand-in tools of this build unpack and check the package.
    platform::setToolFolder(File(LUMARET_HELPERS_DIR));
    juce::MemoryBlock bytes;
    File(LUMARET_FUZZ_SAMPLE).loadFileAsData(bytes);
    fuzz::serveFile(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto session =
        std::make_unique<Session>(fuzz::serverAddress(), fuzz::scratch().getChildFile("data/state.json"));
    static const auto root = fuzz::scratch().getChildFile("root");
    static const auto work = fuzz::scratch().getChildFile("data/work");

    // Bytes, not a framework string: the answer need not be valid UTF-8.
    std::string body(reinterpret_cast<const char*>(data), size);
    static const std::string placeholder = "@SERVER@", server = fuzz::serverAddress().toStdString();
    for (auto at = body.find(placeholder); at != std::string::npos;
         at = body.find(placeholder, at + server.size()))
        body.replace(at, placeholder.size(), server);
    fuzz::answerWith(200, std::move(body));

    (void)flows::install(*session, "sample", [](InstallStage, InstallBytes) {});
    if (!contained(fuzz::scratch(), work))
        std::abort();
    root.deleteRecursively();
    // Each input starts without a kept download of an earlier one.
    fuzz::scratch().getChildFile("data/partial").deleteRecursively();
    return 0;
}
