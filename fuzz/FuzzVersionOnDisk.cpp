// The version of an installed bundle, read from its moduleinfo.json and Info.plist.

#include "core/Platform.h"
#include "fuzz/FuzzFiles.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto bundle = fuzz::scratch().getChildFile("Fuzz.vst3");
    static const auto moduleInfo = bundle.getChildFile("Contents/Resources/moduleinfo.json");
    static const auto plist = bundle.getChildFile("Contents/Info.plist");
    moduleInfo.getParentDirectory().createDirectory();

    FuzzedDataProvider input(data, size);
    const bool withModuleInfo = input.ConsumeBool();
    const auto moduleText = input.ConsumeRandomLengthString(4096);
    const auto plistText = input.ConsumeRemainingBytesAsString();

    moduleInfo.deleteFile();
    if (withModuleInfo)
        fuzz::writeBytes(moduleInfo, moduleText);
    fuzz::writeBytes(plist, plistText);

    const auto version = platform::versionOnDisk(bundle);
    // A version from moduleinfo.json ends at a double quote, so it never holds one.
    if (withModuleInfo && moduleInfo.loadFileAsString().contains("\"Version\"") && version.containsChar('"'))
        std::abort();
    return 0;
}
