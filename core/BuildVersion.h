#pragma once

namespace lumaret
{
/** The manager's own version, a setting of the build ("1.0.2" unless configured otherwise). Any
    thread; never blocks. */
const char* managerVersion();
} // namespace lumaret
