#pragma once

#include "flows/Records.h"

namespace lumaret::platform
{
String name();
String arch();
File dataDirectory();
File destinationFor(const Component& component);
bool canWriteTo(const File& folder);
File shortcutFolder();
String versionOnDisk(const File& bundle);
String apiBaseUrl();
void revealInFileBrowser(const File& file);

/** The program to run for one of the macOS tools ("/usr/bin/ditto" …). On macOS that is the
    tool itself; elsewhere our stand-in of the same name in the bundle's Contents/Helpers. */
String toolPath(const String& macPath);

/** Lets tests, which do not run inside the bundle, point at the build's stand-ins. */
void setToolFolderForTesting(const File& folder);

/** The folders that plans may write to: one per type key, or the install root when set. */
juce::Array<File> destinationRoots();

/** The current value of an environment variable; unset and empty read the same. */
String environment(const char* name);
} // namespace lumaret::platform
