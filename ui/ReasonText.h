#pragma once

#include "core/Reason.h"

#include <vector>

// The sentences made below the interface (a failed install's reason, an installation check's
// verdict, why the manager can't update itself) arrive in English, as the log keeps them; here
// they are found among the reasons the layers list and said in the interface's language.
namespace lumaret::text
{
/** Every reason the layers below can give. */
const std::vector<const Reason*>& reasonsFromBelow();

/** A sentence from below in the language in use: a reason with what was filled in (itself said
    in that language where it is a reason too, numbers as the language writes them), or several
    such sentences one after another. What is not a reason (a server's own message, the system's
    words) stays as it came. */
String fromBelow(const String& english);
} // namespace lumaret::text
