#pragma once

#include "core/Catalogue.h"

// Facts about the machine and where things live on it. Any thread may call these; none waits on
// anything but a short file-system call, and none fails loudly: each says what it answers instead.
namespace lumaret::platform
{
/** The platform key of the server's catalogue: "mac". */
String name();

/** The processor key of the server's catalogue: "arm64". */
String arch();

/** The data folder (state file, work folders), created if missing: LUMARET_DATA_DIR, else
    ~/Library/Application Support/Lumaret. The path is returned even when it could not be made. */
File dataDirectory();

/** Where a component installs: <install root>/<type>/<source> when LUMARET_INSTALL_ROOT is set,
    else the plug-in folder of its type or an Applications folder (the system's when writable, which
    is tested on disk). The empty file for an unknown type. */
File destinationFor(const Component& component);

/** Whether this process can create files in the folder, or in its nearest existing ancestor,
    tried by creating and deleting a file: false for read-only mounts too, even as root. */
bool canWriteTo(const File& folder);

/** The folder for shortcuts to installed apps; the empty file where there are none (macOS). */
File shortcutFolder();

/** A bundle's version: "Version" of Contents/Resources/moduleinfo.json, else
    CFBundleShortVersionString of Contents/Info.plist; empty when neither says. */
String versionOnDisk(const File& bundle);

/** The server's base address without a trailing slash: LUMARET_API_URL, else the maker's. */
String apiBaseUrl();

/** Shows the item in the file browser (its folder, elsewhere than macOS, through xdg-open)
    without waiting; false when no file browser could be started. */
bool revealInFileBrowser(const File& file);

/** The program to run for one of the macOS tools ("/usr/bin/ditto" …). On macOS that is the
    tool itself; elsewhere our stand-in of the same name in the tool folder (see setToolFolder).
    Other paths are returned unchanged. */
String toolPath(const String& macPath);

/** Where the stand-ins of the macOS tools live off macOS: by default the running bundle's
    Contents/Helpers; a program that does not run inside the bundle (a test, a benchmark) names
    the build's here. The empty file restores the default. */
void setToolFolder(const File& folder);

/** The running copy of the manager: the <name>.app bundle around this executable, or the executable
    itself when it does not run inside one. */
File runningCopy();

/** The folders that plans may write to: one per type key, or the install root when set. */
juce::Array<File> destinationRoots();

/** The current value of an environment variable; unset and empty read the same. */
String environment(const char* name);
} // namespace lumaret::platform
