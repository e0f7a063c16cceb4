/*
 * Holds the flows' own sentences for the user as compile-time constants, some with numbered places
 * for details. ofFlows lists them by address and is kept by hand, so a new reason must be added
 * there too.
 */
#pragma once

#include "installer/Reasons.h"

// The reasons the flows give of their own (see core/Reason.h).
namespace lumaret::reasons
{
inline constexpr Reason installedNotRecorded{"Installed, but couldn't record it on this computer."};
// {0} is what stayed behind, {1} why; the install itself succeeded.
inline constexpr Reason installedLeftovers{"Installed, but couldn't remove {0}: {1}"};
inline constexpr Reason uninstallUnrecorded{
    "This product wasn't installed by Lumaret, so it can't be removed here."};
inline constexpr Reason removedKeptStays{"Removed, but couldn't remove the kept version at {0}."};
// Given by rollBack before it touches the disk.
inline constexpr Reason rollBackUnrecorded{
    "This product wasn't installed by Lumaret, so it can't be rolled back here."};
// Given by rollBack as a failure, though the older or newer version is already in place.
inline constexpr Reason rolledBackNotRecorded{"Rolled back, but couldn't record it on this computer."};
inline constexpr Reason formatsNotSaved{"Couldn't save your choice of formats on this computer."};
inline constexpr Reason kindNotRemoved{"Couldn't remove {0} from {1}: {2}"};
inline constexpr Reason kindRemovedNotRecorded{"Removed {0}, but couldn't record it on this computer."};

/** Every reason above. */
inline constexpr const Reason* ofFlows[] = {
    &installedNotRecorded, &installedLeftovers, &uninstallUnrecorded,
    &removedKeptStays,     &rollBackUnrecorded, &rolledBackNotRecorded,
    &formatsNotSaved,      &kindNotRemoved,     &kindRemovedNotRecorded,
};
} // namespace lumaret::reasons
