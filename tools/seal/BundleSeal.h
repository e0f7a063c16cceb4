#pragma once

// Sealing and checking bundles on disk: the file-system half of Seal.h.

#include "tools/seal/Seal.h"

#include <string>

namespace lumaret::seal
{
/** A bundle's items as found on disk (the seal itself left out), sorted by path. */
struct Scan
{
    std::vector<Entry> entries;
    std::string error; // non-empty when the bundle could not be read completely
};

/** Lists every regular file and symbolic link under the bundle, without following links, with
    the SHA-256 of each file (streamed). Anything else but folders is an error. */
Scan scanBundle(const std::string& bundle);

/** The bundle's identifier: CFBundleIdentifier of Contents/Info.plist, or "" when there is none. */
std::string bundleIdentifier(const std::string& bundle);

/** Writes the bundle's seal with a PEM Ed25519 private key. False, with a reason, on failure
    (unreadable bundle, unusable key, a link that leaves the bundle, a file that cannot be written). */
bool sealBundle(const std::string& bundle, const std::string& privateKeyPem, std::string* reason);

/** Checks the bundle on disk against its seal. */
Verdict verifyBundle(const std::string& bundle);

/** Reads the seal and checks its signature only (not the bundle's contents): enough to name the
    signer. Status is valid, notSigned or invalidSignature. */
Verdict readSeal(const std::string& bundle, std::size_t* entryCount = nullptr);
} // namespace lumaret::seal
