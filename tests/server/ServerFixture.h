/*
 * Gives server tests a small catalogue on disk, with helpers to rewrite its parts and to build
 * request bodies. The constructor only writes files; a test calls startServer when it is ready,
 * and server and api are null until then. Packages hold random bytes, not real archives, so they
 * suit checks of size, digest and transfer but not unpacking.
 */
#pragma once

#include "core/Api.h"
#include "support/LocalCatalogue.h"
#include "support/TestServer.h"

#include <utility>

namespace lumaret::test
{
/** A catalogue folder with one product for mac/arm64 (and one for another platform only), a
    manager package, and an in-process server for it. */
class CatalogueFixture : public Sandbox
{
protected:
    CatalogueFixture()
    {
        writePackage("packages/aurora-1.2.0.zip", 300 * 1024 + 17);
        writePackage("app/Lumaret-1.0.3.zip", 4096);
        writeCatalogue();
    }

    // The same size and seed give the same bytes again; pass another seed to change the contents
    // at an equal size.
    void writePackage(const String& relative, size_t size, int seed = 1)
    {
        juce::MemoryBlock data(size);
        juce::Random random(seed);
        for (size_t i = 0; i < size; ++i)
            data[i] = (char)random.nextInt(256);
        const auto file = catalogue.getChildFile(relative);
        // The folder may not exist yet, as with "second/" in one test, and the write needs it.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
    }

    // Only the package of aurora for mac/arm64 varies. The text is pasted into the JSON unescaped,
    // so a quote or backslash in it would break the catalogue.
    void writeCatalogue(const String& auroraPackage = "packages/aurora-1.2.0.zip")
    {
        writeText(catalogue.getChildFile("catalogue.json"), R"({
  "products": [
    { "id": "aurora", "name": "Aurora",
      "releases": { "mac/arm64": { "version": "1.2.0", "notes": "First release.",
                                   "package": ")" + auroraPackage +
                                                                R"(",
                                   "components": [ { "type": "vst3", "source": "Aurora.vst3" },
                                                   { "type": "app", "source": "Aurora.app", "replaces": ["Aurora Old.app"] } ] } } },
    { "id": "boreal", "name": "Boreal",
      "releases": { "windows/x64": { "version": "2.0.0", "package": "packages/aurora-1.2.0.zip", "components": [] } } }
  ],
  "app": { "mac/arm64": { "version": "1.0.3", "package": "app/Lumaret-1.0.3.zip" },
           "mac/x64": { "version": "1.0.3", "package": "packages/aurora-1.2.0.zip" } }
})");
    }

    void startServer(server::CatalogueServer::Options options = {})
    {
        server = startCatalogueServer(catalogue, std::move(options));
        // The client takes its address from the server just made, so this has to come second.
        api = std::make_unique<Api>(server->baseUrl());
    }

    static var request(const String& platform, const String& arch, const String& product = {})
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("platform", platform);
        object->setProperty("arch", arch);
        // An empty product is left out altogether, which is the form a library request takes.
        if (product.isNotEmpty())
            object->setProperty("product", product);
        return var(object);
    }

    static String sha256Of(const File& file) { return juce::SHA256(file).toHexString(); }

    File catalogue = temp / "catalogue";
    // Members are destroyed in reverse order, so api goes before the server it talks to.
    std::unique_ptr<server::CatalogueServer> server;
    std::unique_ptr<Api> api;
};
} // namespace lumaret::test
