#pragma once

#include "core/Api.h"
#include "core/Json.h"
#include "installer/Installer.h"
#include "support/LocalCatalogue.h"
#include "support/Bundles.h"
#include "support/TestSupport.h"
#include "support/Trees.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace lumaret::test
{
/** Sealed sample bundles, zipped into packages and served by an in-process catalogue server,
    for the tests of package staging and of the install flows. */
class StagingFixture : public Sandbox
{
protected:
    StagingFixture()
    {
        key = makeKey(temp / "key.pem");
        // The manager and its products are signed by one team, as the maker ships them.
        manager = std::make_unique<RunningManager>(temp / "manager", key);
        catalogue.createDirectory();
        writeCatalogue();
        server = startCatalogueServer(catalogue);
        api = std::make_unique<Api>(server->baseUrl());
    }

    /** A sealed bundle in the folder of package contents ("contents/<name>"). */
    File bundle(const String& name, const String& version = "1.0.0")
    {
        BundleSpec shape;
        shape.identifier = "com.example." + name.toLowerCase().removeCharacters(" .");
        shape.version = version;
        shape.files.set("Contents/Resources/Presets/Init.preset", "gain=" + version + "\n");
        shape.files.set("Contents/Resources/README.txt", name + " " + version + "\n");
        shape.linkPath = "Contents/Resources/Factory";
        shape.linkTarget = "Presets";
        const auto made = makeBundle(contents.getChildFile(name), shape);
        EXPECT_TRUE(sealBundle(made, key));
        return made;
    }

    /** Zips "contents" into the catalogue as packages/<id>.zip, lists it as product `id` with
        these components, and returns the release describing it, with the address the server
        delivers it from in `url`. */
    Release publish(const juce::Array<Component>& components, const String& id = "sample",
                    const String& version = "1.0.0")
    {
        const auto path = "packages/" + id + ".zip";
        const auto zip = catalogue.getChildFile(path);
        zip.getParentDirectory().createDirectory();
        zip.deleteFile();
        EXPECT_TRUE(zipFolder(contents, zip));

        juce::Array<var> parts;
        for (auto& c : components)
        {
            auto* part = new juce::DynamicObject();
            part->setProperty("type", c.type);
            part->setProperty("source", c.source);
            if (!c.replaces.isEmpty())
                part->setProperty("replaces", c.replaces);
            parts.add(var(part));
        }
        auto* release = new juce::DynamicObject();
        release->setProperty("version", version);
        release->setProperty("package", path);
        release->setProperty("components", parts);
        if (!earlier[id].isEmpty())
            release->setProperty("earlier", earlier[id]);
        auto* releases = new juce::DynamicObject();
        releases->setProperty("mac/arm64", var(release));
        auto* product = new juce::DynamicObject();
        product->setProperty("id", id);
        product->setProperty("name", id);
        product->setProperty("releases", var(releases));
        products[id] = var(product);
        writeCatalogue();

        Release published;
        published.version = version;
        published.size = zip.getSize();
        published.sha256 = juce::SHA256(zip).toHexString();
        published.components = components;
        url = server->baseUrl() + "/files/" + path;
        return published;
    }

    /** Keeps the package product `id` is published with now as "packages/<id>-<version>.zip" and
        lists it among the "earlier" releases of whatever is published next, so that the server
        offers a delta from it. */
    void keepAsEarlier(const String& id, const String& version)
    {
        const auto path = "packages/" + id + "-" + version + ".zip";
        EXPECT_TRUE(
            catalogue.getChildFile("packages/" + id + ".zip").copyFileTo(catalogue.getChildFile(path)));
        earlier[id].add(json::object({{"version", version}, {"package", path}}));
    }

    static Component component(const String& type, const String& source, StringArray replaces = {})
    {
        Component c;
        c.type = type;
        c.source = source;
        c.replaces = std::move(replaces);
        return c;
    }

    /** Every report the install made, in order. */
    struct Recorder
    {
        std::vector<std::pair<String, double>> reports; // each stage's name, and its fraction
        String stopAt; // cancel at the first report of the stage of this name
        CancelToken cancel;

        InstallProgress callback()
        {
            return [this](InstallStage stage, InstallBytes bytes)
            {
                reports.emplace_back(installStageName(stage), bytes.fraction());
                if (installStageName(stage) == stopAt)
                    cancel.cancel();
            };
        }
        StringArray stages() const
        {
            StringArray names;
            for (auto& report : reports)
                if (names.isEmpty() || names[names.size() - 1] != report.first)
                    names.add(report.first);
            return names;
        }
    };

    Installer::Outcome install(const Release& release, Recorder* recorder = nullptr)
    {
        Recorder own;
        auto& used = recorder != nullptr ? *recorder : own;
        return Installer::install(*api, url, release, used.callback(), {}, {}, used.cancel);
    }

    File destination(const String& type, const String& source) const
    {
        return installRoot.getChildFile(type).getChildFile(source);
    }

    /** True when no install left a work folder (or anything in "work") behind. */
    bool noWorkLeft() const
    {
        const auto work = dataDir.getChildFile("work");
        return !work.exists() ||
               work.getNumberOfChildFiles(File::findFilesAndDirectories | File::ignoreHiddenFiles) == 0;
    }

    File key;
    std::unique_ptr<RunningManager> manager;
    File contents = temp / "contents";
    File catalogue = temp / "catalogue";
    std::map<String, var> products;
    std::map<String, juce::Array<var>> earlier;
    std::unique_ptr<server::CatalogueServer> server;
    std::unique_ptr<Api> api;
    String url;

private:
    void writeCatalogue()
    {
        juce::Array<var> list;
        for (auto& entry : products)
            list.add(entry.second);
        auto* document = new juce::DynamicObject();
        document->setProperty("products", list);
        writeText(catalogue.getChildFile("catalogue.json"), juce::JSON::toString(var(document)));
    }
};
} // namespace lumaret::test
