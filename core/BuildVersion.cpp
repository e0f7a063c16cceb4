#include "core/BuildVersion.h"

// Alone in its file, so that a second program can link the same libraries under another version.
const char* lumaret::managerVersion()
{
    return LUMARET_VERSION_STRING;
}
