/*
 * Holds the sentences a failed self-update shows the user, as constants that say() turns into
 * text. Numbered placeholders are filled in the order of the list given to say(), so rewording a
 * sentence must keep its placeholders in step with the calls in RunningCopy.cpp and Update.cpp.
 */
#pragma once

#include "core/Reasons.h"

// The reasons the manager's own update gives (see core/Reason.h).
namespace lumaret::reasons
{
inline constexpr Reason notABundle{"This copy of Lumaret isn't an app bundle."};
inline constexpr Reason translocated{
    "Move Lumaret to your Applications folder, open it from there, then update."};
// {0} is the folder that contains the bundle, even when the bundle itself is what can't be
// written.
inline constexpr Reason cannotReplaceItself{"Lumaret can't replace itself in {0}."};
// Given before anything is downloaded, when the version is empty or the digest isn't 64 characters
// long.
inline constexpr Reason updateInfoIncomplete{"The update information from the server is incomplete."};
inline constexpr Reason cannotWriteBeside{"Lumaret can't write next to itself to update."};
inline constexpr Reason updateIncomplete{"The update didn't download completely. Try again."};
inline constexpr Reason updateMismatch{
    "The update didn't match what Lumaret published, so it wasn't installed."};
// {0} is the error message of the unpacking tool's run.
inline constexpr Reason updateNotUnpacked{"Couldn't unpack the update: {0}"};
inline constexpr Reason updateLacksLumaret{"The update doesn't contain Lumaret."};
inline constexpr Reason updateNotLumaret{"The update isn't Lumaret, so it wasn't installed."};
inline constexpr Reason updateOtherVersion{"The update isn't the version announced, so it wasn't installed."};
inline constexpr Reason updateSignerUnknown{
    "Lumaret couldn't tell who signed it, so the update wasn't installed."};
inline constexpr Reason updateSignatureInvalid{"The update's signature isn't valid, so it wasn't installed."};
inline constexpr Reason updateOtherTeam{
    "The update isn't signed by Lumaret's developer, so it wasn't installed."};
inline constexpr Reason cannotMoveAside{"Lumaret couldn't move its current copy aside."};
inline constexpr Reason keptThisCopy{"Lumaret couldn't put the new version in place, so it kept this one."};
// Follows keptThisCopy after a space, so it must read as a second sentence. {0} is the old copy
// inside the work folder, {1} the place it was moved from.
inline constexpr Reason copyNowAt{"It is now at {0}: move it back to {1} before you open Lumaret again."};

/** Every reason above. */
inline constexpr const Reason* ofSelfUpdate[] = {
    &notABundle,
    &translocated,
    &cannotReplaceItself,
    &updateInfoIncomplete,
    &cannotWriteBeside,
    &updateIncomplete,
    &updateMismatch,
    &updateNotUnpacked,
    &updateLacksLumaret,
    &updateNotLumaret,
    &updateOtherVersion,
    &updateSignerUnknown,
    &updateSignatureInvalid,
    &updateOtherTeam,
    &cannotMoveAside,
    &keptThisCopy,
    &copyNowAt,
};
} // namespace lumaret::reasons
