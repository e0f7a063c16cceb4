/*
 * Compares what is on disk with a product's receipt and puts the outcome into words. of walks the
 * receipt's paths in order and records one state for each, stopping early on cancellation; intact
 * and sentences then only read that result. A stopped check keeps the items finished so far but
 * never counts as intact.
 */
#include "installer/InstallationCheck.h"

#include "core/CodeSignature.h"
#include "core/Platform.h"
#include "installer/Reasons.h"
#include "installer/FileOps.h"

namespace lumaret
{
bool InstallationCheck::intact() const
{
    if (!recorded || stopped)
        return false;
    for (const auto& item : items)
        if (item.state != State::ok)
            return false;
    return true;
}

StringArray InstallationCheck::sentences() const
{
    if (!recorded)
        return {say(reasons::checkUnrecorded)};
    if (stopped)
        return {say(reasons::checkStopped)};
    // Has to come before the call to intact, which finds nothing wrong in an empty list.
    if (items.empty())
        return {say(reasons::checkNothingRecorded)};
    if (intact())
    {
        if (items.size() == 1)
            return {say(reasons::checkOneIntact, {items.front().path.getFileName()})};
        if (items.size() == 2)
            return {say(reasons::checkBothIntact)};
        return {say(reasons::checkAllIntact, {String((int)items.size())})};
    }

    // At least one item is not ok here, so the list never comes back empty.
    StringArray said;
    for (const auto& item : items)
    {
        const auto name = item.path.getFileName();
        switch (item.state)
        {
        case State::ok:
            break;
        case State::missing:
            said.add(say(reasons::checkMissing, {name}));
            break;
        case State::changed:
            said.add(say(reasons::checkChanged, {name}));
            break;
        case State::otherSigner:
            said.add(say(reasons::checkOtherSigner, {name}));
            break;
        case State::wrongVersion:
            said.add(say(reasons::checkWrongVersion, {name, item.versionFound, version}));
            break;
        }
    }
    return said;
}

InstallationCheck InstallationCheck::of(const Store::Receipt& receipt, const CancelToken& cancel)
{
    InstallationCheck check;
    check.version = receipt.version;
    for (const auto& path : receipt.paths)
    {
        if (cancel.isCancelled())
        {
            check.stopped = true;
            return check;
        }
        Item item;
        // A recorded path that isn't absolute becomes the empty file, which isPresent denies, so
        // the item is reported as missing.
        item.path = File::isAbsolutePath(path) ? File(path) : File();
        if (!fileops::isPresent(item.path))
            item.state = State::missing;
        else if (item.path.isDirectory())
        {
            // The same check a download's bundles pass before they are installed.
            const auto verdict = signature::checkProduct(item.path, cancel);
            // Tested before the verdict is read: an interrupted check is neither valid nor
            // otherTeam and would be recorded as changed. The item in hand is dropped, so items
            // holds only finished ones.
            if (verdict == signature::Verdict::cancelled || cancel.isCancelled())
            {
                check.stopped = true;
                return check;
            }
            const auto found = platform::versionOnDisk(item.path);
            // The signature goes first, so a version is compared only for a bundle whose signature
            // is valid. A bundle that states no version stays ok; with 1.3.0 in the receipt and
            // 1.2.0 found, the state is wrongVersion and versionFound is 1.2.0.
            if (verdict == signature::Verdict::otherTeam)
                item.state = State::otherSigner;
            else if (verdict != signature::Verdict::valid)
                item.state = State::changed;
            else if (found.isNotEmpty() && found != receipt.version)
            {
                item.state = State::wrongVersion;
                item.versionFound = found;
            }
        }
        check.items.push_back(item);
    }
    return check;
}
} // namespace lumaret
