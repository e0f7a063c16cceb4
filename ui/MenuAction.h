#pragma once

namespace lumaret::menu
{
/** What an entry does when chosen. */
enum class Action
{
    guidedSetup,
    open,
    reveal,
    whatsNew,
    repair,
    reinstall,
    check,
    rollBack,
    removeKept,
    keptUnusable, // a line that says the kept version can't be put back; chooses nothing
    addKind,
    removeKind,
    uninstall,
    formats,
    showLog,
    about
};
} // namespace lumaret::menu
