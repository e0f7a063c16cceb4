/*
 * Builds bundles on disk for tests, makes keys, and seals, verifies and zips by running external
 * tools. A bundle is written completely first and sealed afterwards, since a later change to its
 * files would no longer match the seal. Two scoped objects change process-wide settings, the
 * maker's bundle and the tool folder, and put them back in their destructors, so they should not
 * overlap with another object of their own kind.
 */
#include "support/Bundles.h"

#include "core/CodeSignature.h"
#include "core/Platform.h"
#include "tools/seal/Seal.h"

#include <unistd.h>

namespace lumaret::test
{
namespace
{
String escaped(const String& text)
{
    // The ampersand goes first; otherwise the ones added for the angle brackets would be escaped
    // again. "a<b&c" becomes "a<b&amp;c" and then "a&lt;b&amp;c".
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
}

String infoPlist(const BundleSpec& shape)
{
    String body;
    auto add = [&](const String& key, const String& value)
    { body << "    <key>" << key << "</key>\n    <string>" << escaped(value) << "</string>\n"; };
    add("CFBundleIdentifier", shape.identifier);
    add("CFBundleShortVersionString", shape.version);
    add("CFBundleVersion", shape.version);
    if (shape.executable.isNotEmpty())
        add("CFBundleExecutable", shape.executable);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "</dict>\n</plist>\n";
}
} // namespace

File makeBundle(const File& bundle, const BundleSpec& shape)
{
    // Starting from nothing keeps files of an earlier bundle at this path out of the new one.
    bundle.deleteRecursively();
    writeText(bundle.getChildFile("Contents/Info.plist"), infoPlist(shape));
    if (shape.executable.isNotEmpty())
    {
        const auto executable = bundle.getChildFile("Contents/MacOS").getChildFile(shape.executable);
        writeText(executable, shape.executableText);
        EXPECT_TRUE(executable.setExecutePermission(true));
    }
    for (const auto& path : shape.files.getAllKeys())
        writeText(bundle.getChildFile(path), shape.files[path]);
    if (shape.linkPath.isNotEmpty())
    {
        const auto link = bundle.getChildFile(shape.linkPath);
        link.getParentDirectory().createDirectory();
        // The target is passed on as written, so a relative one such as "Resources" resolves from
        // the link's own folder.
        EXPECT_EQ(symlink(shape.linkTarget.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    }
    return bundle;
}

File makeKey(const File& keyFile)
{
    const auto pem = seal::generatePrivateKeyPem();
    EXPECT_TRUE(pem.has_value());
    keyFile.getParentDirectory().createDirectory();
    // If no key could be generated, the failure is already recorded and an empty file is written.
    keyFile.replaceWithText(String::fromUTF8(pem.value_or("").c_str()));
    return keyFile;
}

bool sealBundle(const File& bundle, const File& keyFile, String* output)
{
    return runProgram({helpersDir().getChildFile("codesign").getFullPathName(), "--sign",
                       keyFile.getFullPathName(), bundle.getFullPathName()},
                      output) == 0;
}

bool verifyBundle(const File& bundle, String* output)
{
    return runProgram({helpersDir().getChildFile("codesign").getFullPathName(), "--verify", "--deep",
                       "--strict", bundle.getFullPathName()},
                      output) == 0;
}

String teamOfKey(const File& keyFile)
{
    const auto publicKey = seal::publicKeyOf(keyFile.loadFileAsString().toStdString());
    return publicKey ? String(seal::teamIdentifier(*publicKey)) : String();
}

RunningManager::RunningManager(const File& folder, const File& keyFile)
    : bundle(folder.getChildFile("Lumaret.app"))
{
    BundleSpec shape;
    shape.identifier = "audio.lumaret.manager";
    shape.executable = "Lumaret";
    makeBundle(bundle, shape);
    EXPECT_TRUE(sealBundle(bundle, keyFile));
    signature::setMakersBundle(bundle);
}

RunningManager::~RunningManager()
{
    signature::setMakersBundle({});
}

bool zipFolder(const File& folder, const File& zip)
{
    // zip adds to an archive that already exists, so old entries would survive without this.
    zip.deleteFile();
    // zip works on paths relative to the current folder; run it through env -C to set that.
    return runProgram({"/usr/bin/env", "-C", folder.getFullPathName(), "zip", "-q", "-y", "-r",
                       zip.getFullPathName(), "."}) == 0;
}

// Fills the folder with links to the real tools and puts a script in place of codesign. The tool
// folder is switched last, once the set is complete.
TeamUntold::TeamUntold(const File& folder, const File& bundle)
{
    EXPECT_TRUE(folder.createDirectory());
    for (const auto& tool : helpersDir().findChildFiles(File::findFiles, false))
    {
        if (tool.getFileName() == "codesign")
            continue;
        EXPECT_TRUE(tool.createSymbolicLink(folder.getChildFile(tool.getFileName()), true));
    }
    const auto codesign = folder.getChildFile("codesign");
    // The script kills itself only when its first argument is -dv and its third is this bundle's
    // path. Any other call, such as --verify or -dv on another bundle, is handed to the real
    // codesign with its arguments unchanged.
    writeText(codesign, "#!/bin/sh\n[ \"$1\" = -dv ] && [ \"$3\" = \"" + bundle.getFullPathName() +
                            "\" ] && kill -9 $$\nexec \"" +
                            helpersDir().getChildFile("codesign").getFullPathName() + "\" \"$@\"\n");
    EXPECT_TRUE(codesign.setExecutePermission(true));
    platform::setToolFolder(folder);
}

TeamUntold::~TeamUntold()
{
    // Goes back to the helpers folder, whatever folder was set before this object was made.
    platform::setToolFolder(helpersDir());
}
} // namespace lumaret::test
