#pragma once

#include "core/CancelToken.h"
#include "core/RunTool.h"

#include <optional>

// Code signatures of bundles, the one place the signing tool is asked about them: whether a
// bundle's signature holds, and which team signed it. Every call runs the tool and blocks on it,
// so call them from a worker thread.
namespace lumaret::signature
{
/** What a bundle's signature says about it. */
enum class Verdict
{
    valid,     // intact, and signed by the team asked for (by anyone when none was asked for)
    broken,    // unsigned, changed since it was signed, or the tool couldn't tell (didn't start, timed out)
    otherTeam, // intact, but signed by another team, or by none
    cancelled  // the check was stopped before it could tell
};

/** Checks the bundle with "codesign --verify --deep --strict" and, when team is not empty, that
    team signed it (teamOf). */
Verdict check(const File& bundle, const String& team, const CancelToken& cancel = {},
              int timeoutMs = toolTimeoutMs);

/** Checks a product's bundle: check with the maker's team; broken when that team can't be told. */
Verdict checkProduct(const File& bundle, const CancelToken& cancel = {});

/** The team that signed the bundle, as "codesign -dv --verbose=2" reports it ("TeamIdentifier=");
    empty when unsigned, when it names none ("not set") or when the tool fails. Up to 30 s. */
String teamOf(const File& bundle);

/** teamOf, or nothing when the tool couldn't tell (didn't start, timed out, was killed). */
std::optional<String> teamIfTold(const File& bundle);

/** The team that signed the running manager (platform::runningCopy, or the bundle named by
    setMakersBundle), which its products must carry; empty when it has none, which lets any valid
    signature pass. Asked once per bundle: an answer is kept unless the tool couldn't give one. */
String makersTeam();

/** makersTeam, or nothing when the tool couldn't tell (didn't start, timed out, was killed). */
std::optional<String> makersTeamIfTold();

/** For a program that stands for the manager without running inside its bundle (a test): the
    bundle whose team makersTeam answers with. The empty file restores the running copy. */
void setMakersBundle(const File& bundle);
} // namespace lumaret::signature
