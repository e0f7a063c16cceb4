#pragma once

#include "core/CancelToken.h"
#include "core/Store.h"

#include <vector>

namespace lumaret
{
/** What is on disk of one installed product compared with its receipt. */
struct InstallationCheck
{
    enum class State
    {
        ok,          // present, signature valid, the receipt's version
        missing,     // nothing at the recorded path
        changed,     // present, but its signature no longer holds
        otherSigner, // signature intact, but not made by the team that signed the manager
        wrongVersion // intact, but another version than the receipt's
    };

    struct Item
    {
        File path;
        State state = State::ok;
        String versionFound; // for wrongVersion: the version the bundle says it is
    };

    bool recorded = true; // false: there was no receipt to check against
    bool stopped = false; // true: cancelled before every item was checked; items holds those that were
    String version;       // the receipt's
    std::vector<Item> items;

    /** True when every recorded item was checked and is as it was installed. */
    bool intact() const;

    /** What the product's row says, one sentence per item that is not as installed, else one
        sentence for all (or that an unrecorded product can't be checked): "Both components are intact.",
       "All 3 components are intact.", "Aurora.component is missing.", "Aurora.vst3 was changed since
       it was installed.", "Aurora.vst3 isn't signed by Lumaret's developer.", "Aurora.vst3 is version
       1.2.0, not 1.3.0.", or that the check was stopped. */
    StringArray sentences() const;

    /** Checks every path of the receipt: present, each bundle's signature valid and the maker's with
        the check a download's bundles pass, and the version it says it is (where it says one) the receipt's.
        Reads the files and runs the signature tool once per bundle: call it on demand from a
        worker thread, never as part of a refresh. Once cancel is cancelled it returns at once,
        marked stopped. */
    static InstallationCheck of(const Store::Receipt& receipt, const CancelToken& cancel = {});
};
} // namespace lumaret
