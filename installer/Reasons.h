/*
 * Holds the installer's sentences for the user as compile-time constants, so that code picks a
 * reason by name and the wording stays in one place. Callers such as Installer::install pass a
 * constant to say with a list of arguments that fill {0}, {1} and {2} by position, so reordering
 * placeholders means changing the callers too. The table at the end takes the address of each
 * constant and is kept by hand: a reason added here must be added there as well.
 */
#pragma once

#include "core/Reasons.h"

// The reasons installs, plans, kept versions and installation checks give (see core/Reason.h).
namespace lumaret::reasons
{
inline constexpr Reason downloadMissing{"The download is missing {0}."};
inline constexpr Reason kindUnsupported{"{0} isn't supported on this computer yet."};
inline constexpr Reason signatureBroken{"{0} failed its code signature check, so it was not installed."};
inline constexpr Reason otherTeam{"{0} isn't signed by Lumaret's developer, so it wasn't installed."};
inline constexpr Reason couldNotPrepare{"Couldn't prepare {0}."};
// The arguments go in as the place, the megabytes needed, then the megabytes free: 300 and 120
// read "300 MB needed, 120 MB free".
inline constexpr Reason notEnoughSpace{
    "There isn't enough free space on the disk of {0}: {1} MB needed, {2} MB free. Free some space and try "
    "again.",
    0b110};
// Given by fetch both when more bytes arrive than were announced and when the finished file's size
// differs from the announced one. Either way the kept bytes are discarded, so the next try starts
// from zero.
inline constexpr Reason downloadIncomplete{"The download was incomplete. Try again."};
// For a file that passed the size check but whose SHA-256 isn't the announced one. Its bytes are
// discarded too, as continuing from them could not mend the digest.
inline constexpr Reason downloadDamaged{"The download was damaged on the way. Try again."};
// fetch appends this to the transfer's own error message, so it has to stand as separate
// sentences. The percentage is rounded down: 50 of 150 bytes kept gives 5000 / 150 = 33.
inline constexpr Reason downloadStoppedAt{"The download stopped at {0}%. Trying again continues from there.",
                                          0b1};
inline constexpr Reason nothingToInstall{"This release has nothing to install."};
// {0} is the data folder's path, as a work folder that could not be created may have no path to
// show.
inline constexpr Reason noWorkFolder{
    "Couldn't write the download to disk: the work folder in {0} could not be created."};
// {0} is the unpacking tool's own message, so no full stop follows it here.
inline constexpr Reason couldNotUnpack{"Couldn't unpack the download: {0}"};
inline constexpr Reason couldNotReplace{"Couldn't replace {0}. Close any app or DAW using it and try again."};
inline constexpr Reason unexpectedBackup{"Refused: unexpected backup folder."};
inline constexpr Reason unexpectedKeepFolder{"Refused: unexpected folder for the kept version."};
inline constexpr Reason unexpectedStep{"Refused: unexpected step."};
inline constexpr Reason outsideFolders{"Refused: {0} is outside the plug-in folders."};
inline constexpr Reason couldNotInstallTo{"Couldn't install to {0}."};
inline constexpr Reason noShortcut{"Couldn't create the Start menu shortcut."};
inline constexpr Reason itemsGone{
    "The items to install are gone from {0}, so nothing was changed. Try the install again."};
inline constexpr Reason couldNotCreate{"Couldn't create {0}."};
inline constexpr Reason unknownStep{"Unknown install step."};
inline constexpr Reason cannotWrite{"Lumaret can't write to {0}."};
inline constexpr Reason keptItemAt{"The kept {0} is at {1}."};
inline constexpr Reason keptItemAndPreviousAt{"The kept {0} is at {1}, and the previous one at {2}."};
inline constexpr Reason previousKeptAt{"The previous {0} is kept at {1}."};
inline constexpr Reason couldNotRemoveKept{"Couldn't remove the kept version at {0}."};
inline constexpr Reason keptMissing{"The kept {0} is missing, so nothing was rolled back."};
inline constexpr Reason keptOtherTeam{
    "The kept {0} isn't signed by Lumaret's developer, so nothing was rolled back."};
inline constexpr Reason keptDamaged{"The kept {0} is damaged, so nothing was rolled back."};
inline constexpr Reason keptRecordUnreadable{
    "The record of the kept version can't be read, so nothing was rolled back."};
inline constexpr Reason nothingKept{"There is no earlier version of this product to go back to."};
inline constexpr Reason checkUnrecorded{
    "This product wasn't installed by Lumaret, so it can't be checked here."};
inline constexpr Reason checkStopped{"The check was stopped before its end."};
inline constexpr Reason checkNothingRecorded{"Nothing of this product is recorded on this computer."};
// {0} is a component's name here but a count in checkAllIntact, where 3 gives "All 3 components
// are intact."
inline constexpr Reason checkOneIntact{"{0} is intact."};
inline constexpr Reason checkBothIntact{"Both components are intact."};
inline constexpr Reason checkAllIntact{"All {0} components are intact.", 0b1};
inline constexpr Reason checkMissing{"{0} is missing."};
inline constexpr Reason checkChanged{"{0} was changed since it was installed."};
inline constexpr Reason checkOtherSigner{"{0} isn't signed by Lumaret's developer."};
// {1} is the version found and {2} the one expected; swapped, the sentence would still read well
// but be wrong.
inline constexpr Reason checkWrongVersion{"{0} is version {1}, not {2}."};

/** Every reason above. */
inline constexpr const Reason* ofInstaller[] = {
    &downloadMissing,       &kindUnsupported,   &signatureBroken,      &otherTeam,
    &couldNotPrepare,       &notEnoughSpace,    &downloadIncomplete,   &downloadDamaged,
    &downloadStoppedAt,     &nothingToInstall,  &noWorkFolder,         &couldNotUnpack,
    &couldNotReplace,       &unexpectedBackup,  &unexpectedKeepFolder, &unexpectedStep,
    &outsideFolders,        &couldNotInstallTo, &noShortcut,           &itemsGone,
    &couldNotCreate,        &unknownStep,       &cannotWrite,          &keptItemAt,
    &keptItemAndPreviousAt, &previousKeptAt,    &couldNotRemoveKept,   &keptMissing,
    &keptOtherTeam,         &keptDamaged,       &keptRecordUnreadable, &nothingKept,
    &checkUnrecorded,       &checkStopped,      &checkNothingRecorded, &checkOneIntact,
    &checkBothIntact,       &checkAllIntact,    &checkMissing,         &checkChanged,
    &checkOtherSigner,      &checkWrongVersion,
};
} // namespace lumaret::reasons
