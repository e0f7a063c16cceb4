// The answer to "/v1/library", read by a full library refresh as the manager makes it.

#include "flows/Flows.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzServer.h"

#include <cstdlib>
#include <memory>

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto session =
        std::make_unique<Session>(fuzz::serverAddress(), fuzz::scratch().getChildFile("data/state.json"));

    fuzz::answerWith(200, std::string(reinterpret_cast<const char*>(data), size));
    const auto snapshot = flows::refresh(*session);

    // A 200 answer is a library (online) or an answer that couldn't be read, nothing else; an
    // update is only ever a newer version.
    if (snapshot.online == snapshot.unreadable)
        std::abort();
    if (snapshot.online != snapshot.error.isEmpty() ||
        (snapshot.unreadable && snapshot.error != Api::unreadableAnswer()))
        std::abort();
    if (snapshot.updateVersion.isNotEmpty() && compareVersions(snapshot.updateVersion, "1.0.2") <= 0)
        std::abort();
    return 0;
}
