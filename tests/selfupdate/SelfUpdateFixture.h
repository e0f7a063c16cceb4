#pragma once

#include "support/Bundles.h"
#include "support/TestSupport.h"

#include "core/Api.h"
#include "selfupdate/SelfUpdateInternal.h"
#include "support/LocalCatalogue.h"
#include "support/PrivateMounts.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumaret::test
{
/** A manager package's size and digest, as the library would announce them. */
struct Announced
{
    String sha256;
    int64 size = 0;
};

/** A manager bundle of the given version. */
BundleSpec managerSpec(const String& version);

/** A sealed running copy in its own "Applications" folder, and a catalogue server publishing a
    manager package built from a bundle shape. */
class SelfUpdateTest : public Sandbox
{
protected:
    SelfUpdateTest();
    ~SelfUpdateTest() override;

    /** Builds <package>/<name> from shape, seals it with key (unless the key is empty), lets
        change alter it afterwards, zips the package folder and serves it as the manager. */
    Announced publish(const BundleSpec& shape, const File& sealKey,
                      const std::function<void(const File& bundle)>& change = {},
                      const String& name = "Lumaret.app");

    /** Serves the given file as the manager package. */
    Announced publishFile(const File& zip);

    Result runUpdate(const String& version, const String& sha256, int64 size);

    /** The .lumaret-update-* folders next to the running copy. */
    juce::Array<File> workFolders() const;

    /** The running copy is still the original, sealed one. */
    void expectUnchanged() const;

    static String versionOf(const File& bundle);

    File key, apps, runningCopy, catalogue;
    std::unique_ptr<server::CatalogueServer> server;
    std::unique_ptr<Api> api;

    std::vector<double> progressSeen;
    std::function<void(double)> answer = [](double) {};
    selfupdate::MoveObserver beforeMove;
    CancelToken cancel;
};
} // namespace lumaret::test
