#include "core/CodeSignature.h"

#include "core/Platform.h"

#include <mutex>
#include <optional>

namespace lumaret::signature
{
namespace
{
constexpr int teamTimeoutMs = 30000;

std::mutex makersLock;
File makersBundle; // a test's stand-in for the running copy

/** The team line of the tool's display, or nothing when the tool didn't run to its end. */
std::optional<String> askTeam(const File& bundle)
{
    const auto run =
        runTool({"/usr/bin/codesign", "-dv", "--verbose=2", bundle.getFullPathName()}, teamTimeoutMs);
    // Not started, timed out or killed by a signal: the tool couldn't tell.
    if (run.exitCode < 0 || run.exitCode >= 128)
        return std::nullopt;
    // The exit code says nothing here: an unsigned bundle fails, and has no team.
    for (const auto& line : StringArray::fromLines(run.output))
        if (line.startsWith("TeamIdentifier="))
        {
            const auto team = line.fromFirstOccurrenceOf("=", false, false).trim();
            return team == "not set" ? String() : team;
        }
    return String();
}
} // namespace

Verdict check(const File& bundle, const String& team, const CancelToken& cancel, int timeoutMs)
{
    const auto verified = runTool(
        {"/usr/bin/codesign", "--verify", "--deep", "--strict", bundle.getFullPathName()}, timeoutMs, cancel);
    if (verified.cancelled)
        return Verdict::cancelled;
    if (verified.result.failed())
        return Verdict::broken;
    if (team.isNotEmpty() && teamOf(bundle) != team)
        return cancel.isCancelled() ? Verdict::cancelled : Verdict::otherTeam;
    return Verdict::valid;
}

Verdict checkProduct(const File& bundle, const CancelToken& cancel)
{
    // Without the maker's team no product can be told apart from another team's: none passes.
    const auto team = makersTeamIfTold();
    if (!team)
        return cancel.isCancelled() ? Verdict::cancelled : Verdict::broken;
    return check(bundle, *team, cancel);
}

String teamOf(const File& bundle)
{
    return askTeam(bundle).value_or(String());
}

std::optional<String> teamIfTold(const File& bundle)
{
    return askTeam(bundle);
}

String makersTeam()
{
    return makersTeamIfTold().value_or(String());
}

std::optional<String> makersTeamIfTold()
{
    static std::mutex lock;
    static File askedOf;
    static String answer;

    File manager;
    {
        std::lock_guard<std::mutex> guard(makersLock);
        manager = makersBundle != File() ? makersBundle : platform::runningCopy();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        if (askedOf == manager)
            return answer;
    }
    const auto team = askTeam(manager);
    if (!team)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(lock);
    askedOf = manager;
    answer = *team;
    return answer;
}

void setMakersBundle(const File& bundle)
{
    std::lock_guard<std::mutex> guard(makersLock);
    makersBundle = bundle;
}
} // namespace lumaret::signature
