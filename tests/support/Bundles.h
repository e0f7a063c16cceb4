#pragma once

#include "support/TestSupport.h"

namespace lumaret::test
{
/** What makeBundle writes. The defaults give a small, valid plug-in or app bundle. */
struct BundleSpec
{
    String identifier = "com.example.bundle";      // CFBundleIdentifier
    String version = "1.0.0";                      // CFBundleShortVersionString and CFBundleVersion
    String executable = "Example";                 // CFBundleExecutable; empty: no key and no executable
    String executableText = "#!/bin/sh\nexit 0\n"; // written to Contents/MacOS/<executable>, mode 0755
    juce::StringPairArray files;                   // extra files: path inside the bundle -> text
    String linkPath;                               // optional symbolic link inside the bundle, e.g.
    String linkTarget;                             //   "Contents/Current" -> "Resources" (target as written)
};

/** Creates the bundle folder (replacing anything already there) with Contents/Info.plist,
    Contents/MacOS/<executable> and the shape's extra files and link. Returns the bundle. */
File makeBundle(const File& bundle, const BundleSpec& shape = {});

/** Writes a new Ed25519 private key as PEM (the same form as `openssl genpkey -algorithm ed25519`).
    Returns the key file. */
File makeKey(const File& keyFile);

/** Seals the bundle with the key by running the built codesign stand-in (`codesign --sign`).
    True when it succeeded; output receives what the tool printed. */
bool sealBundle(const File& bundle, const File& keyFile, String* output = nullptr);

/** Runs `codesign --verify --deep --strict` on the bundle; true when the seal holds. */
bool verifyBundle(const File& bundle, String* output = nullptr);

/** The TeamIdentifier that bundles sealed with this key show ("" when the key can't be read). */
String teamOfKey(const File& keyFile);

/** Uses, while it lives, a copy of the stand-in tools whose codesign is killed by a signal when it
    reads `bundle`'s team ("codesign -dv … bundle"): the signing tool that can't tell. */
class TeamUntold
{
public:
    TeamUntold(const File& folder, const File& bundle);
    ~TeamUntold();
    TeamUntold(const TeamUntold&) = delete;
    TeamUntold& operator=(const TeamUntold&) = delete;
};

/** Stands for the running manager's signature while it lives: a small Lumaret.app in folder,
    sealed with the key (so its team is the key's), named by signature::setMakersBundle; the
    running copy comes back after.
    Products must then be sealed with the same key to be installed. */
class RunningManager
{
public:
    RunningManager(const File& folder, const File& keyFile);
    ~RunningManager();
    RunningManager(const RunningManager&) = delete;
    RunningManager& operator=(const RunningManager&) = delete;

    const File bundle;
};

/** Zips the contents of folder (entries relative to it, links kept as links) with `zip -y -r`. */
bool zipFolder(const File& folder, const File& zip);
} // namespace lumaret::test
