// The state file: whatever bytes it holds, loading is forgiving, and what was loaded survives a
// save and a second load unchanged.

#include "core/Store.h"
#include "fuzz/FuzzFiles.h"

#include <cstdlib>

using namespace lumaret;

namespace
{
bool sameReceipts(const Store& a, const Store& b)
{
    if (a.installed.size() != b.installed.size())
        return false;
    for (auto i = a.installed.begin(), j = b.installed.begin(); i != a.installed.end(); ++i, ++j)
        if (i->first != j->first || i->second.version != j->second.version ||
            i->second.paths != j->second.paths || i->second.shortcuts != j->second.shortcuts)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto file = fuzz::scratch().getChildFile("data/state.json");
    file.getParentDirectory().createDirectory();
    fuzz::writeBytes(file, data, size);

    Store store(file);
    store.load();
    if (!store.save())
        std::abort();

    Store again(file);
    again.load();
    if (!sameReceipts(store, again))
        std::abort();
    return 0;
}
