#pragma once

namespace lumaret
{
/** What the last refresh heard from the server, which the rows word and act on: offline, the
    releases are only the last ones seen and nothing can be fetched. */
enum class Reach
{
    online,
    unreachable, // no answer: no internet here, or the server down
    unanswered,  // the server took the request and then stayed silent
    unreadable   // an answer that isn't a library (not JSON, or members of the wrong types)
};
} // namespace lumaret
