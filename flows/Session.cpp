#include "flows/Session.h"

namespace lumaret
{
Session::Session(const String& baseAddress, const File& stateFile)
    : api(baseAddress), store(stateFile), settings(stateFile.getSiblingFile("settings.json")),
      libraryFile(stateFile.getSiblingFile("library.json"))
{
    // Nothing else can see the store yet, so it is loaded without the lock.
    store.load();
    settings.load();
}
} // namespace lumaret
