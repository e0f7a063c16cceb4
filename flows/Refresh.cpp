#include "flows/Flows.h"

#include "core/BuildVersion.h"
#include "core/Json.h"
#include "core/DamagedFile.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "installer/Installer.h"
#include "installer/PartialDownload.h"

#include <algorithm>

namespace lumaret::flows
{
namespace
{
// Made once: a member named by a plain text is looked up in the framework's shared pool at every use.
const juce::Identifier productsKey{"products"}, productKey{"product"}, idKey{"id"}, nameKey{"name"},
    latestKey{"latest"}, appKey{"app"}, versionKey{"version"}, sha256Key{"sha256"}, sizeKey{"size"};

void readProducts(const juce::Array<var>& entries, Snapshot& snapshot)
{
    snapshot.products.reserve(snapshot.products.size() + (size_t)entries.size());
    for (const auto& entry : entries)
    {
        ProductInfo product;
        product.id = entry[productKey][idKey].toString();
        product.name = entry[productKey][nameKey].toString();
        product.latest = Release::fromVar(entry[latestKey]);
        snapshot.products.push_back(std::move(product));
    }
}

bool isTextOrNone(const var& value)
{
    return value.isVoid() || value.isString();
}

// Why a library answer can't be read as one, or empty when it can: an object with a "products"
// array of entries, each naming its product, and the manager's own release, all of the right types.
String problemWith(const var& body)
{
    const auto& products = body[productsKey];
    if (!products.isArray())
        return "no \"products\" array";
    for (const auto& entry : *products.getArray())
    {
        const auto& product = entry[productKey];
        if (!entry.isObject() || entry.isArray() || !product.isObject() || product.isArray() ||
            !product[idKey].isString() || product[idKey].toString().isEmpty() ||
            !isTextOrNone(product[nameKey]))
            return "an entry without a product id";
        if (!Release::isWellFormed(entry[latestKey]))
            return "the release of " + product[idKey].toString() + " has members of the wrong type";
    }
    if (!Release::isWellFormed(body[appKey]))
        return "the manager's release has members of the wrong type";
    return {};
}

void readLibrary(const var& body, Snapshot& snapshot)
{
    readProducts(*body[productsKey].getArray(), snapshot);

    const auto& app = body[appKey];
    const auto version = app[versionKey].toString();
    if (version.isNotEmpty() && compareVersions(version, managerVersion()) > 0)
    {
        snapshot.updateVersion = version;
        snapshot.updateSha256 = app[sha256Key].toString();
        snapshot.updateSize = json::toInt64(app[sizeKey]);
    }
}

// Whether a folder is there, each asked once: a kind's folder that is missing holds none of the
// products without a receipt, so a long library costs no look at the disk per product then.
class Folders
{
public:
    bool exist(const File& folder)
    {
        const auto found = known.find(folder.getFullPathName());
        if (found != known.end())
            return found->second;
        return known[folder.getFullPathName()] = folder.isDirectory();
    }

private:
    std::map<String, bool> known;
};

// Whether any of the release's destinations may be on disk.
bool mayBeOnDisk(const Release& release, Folders& folders)
{
    return std::any_of(release.components.begin(), release.components.end(),
                       [&](const Component& component)
                       {
                           const auto destination = platform::destinationFor(component);
                           return destination != File() && folders.exist(destination.getParentDirectory());
                       });
}

// What of the product is on this computer, judged by its receipt and by the disk.
void findInstalled(ProductInfo& product, const std::map<String, Store::Receipt>& receipts, Folders& folders)
{
    const auto found = receipts.find(product.id);
    const auto* receipt = found != receipts.end() ? &found->second : nullptr;
    if (receipt == nullptr && !mayBeOnDisk(product.latest, folders))
        return;
    const auto* release = product.latest.version.isNotEmpty() ? &product.latest : nullptr;

    product.installedVersion = Installer::installedVersion(receipt, release);
    if (product.installedVersion.isEmpty())
        return;

    if (receipt != nullptr && receipt->version == product.installedVersion)
    {
        product.managed = true;
        product.paths = receipt->paths;
        return;
    }

    for (const auto& component : product.latest.components)
    {
        const auto destination = platform::destinationFor(component);
        if (destination != File() && destination.exists())
            product.paths.add(destination.getFullPathName());
    }
}
} // namespace

Snapshot refresh(Session& session, var* listed)
{
    Snapshot snapshot;
    size_t remembered = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    std::map<String, Store::Receipt> receipts;
    {
        const juce::ScopedLock held(session.lock);
        receipts = session.store.installed;
    }

    auto response = session.api.post(
        "/v1/library", json::object({{"platform", platform::name()}, {"arch", platform::arch()}}),
        session.stopAll);
    String problem;
    if (response.succeeded() && (problem = problemWith(response.json)).isNotEmpty())
    {
        response.unreadable = true;
        response.message = Api::unreadableAnswer();
    }
    snapshot.online = response.succeeded();
    snapshot.unreadable = response.unreadable;
    snapshot.unanswered = response.unanswered;

    if (snapshot.online)
    {
        readLibrary(response.json, snapshot);
        if (listed != nullptr)
            *listed = response.json[productsKey];
        else
            rememberLibrary(session, response.json[productsKey]);
        // Only the server knows which releases are current: kept downloads of older ones go now.
        PartialDownload::removeStale(snapshot.products);
    }
    else
    {
        snapshot.error = response.message;
        // The library the server last listed, so that every product keeps its name and place; its
        // releases tell where to look on disk, but may no longer be the newest.
        readProducts(session.library.load(), snapshot);
        remembered = snapshot.products.size();
        // Then products it doesn't list but receipts do, in code-point order (the map's); receipts
        // keep no display name: the id stands in.
        for (const auto& entry : receipts)
        {
            const auto listed = std::any_of(snapshot.products.begin(), snapshot.products.end(),
                                            [&](const ProductInfo& p) { return p.id == entry.first; });
            if (listed)
                continue;
            ProductInfo product;
            product.id = entry.first;
            product.name = entry.first;
            snapshot.products.push_back(std::move(product));
        }
    }
    if (session.library.damaged())
        session.noteDamaged({Session::DamagedFile::Kind::library, {}, damaged::copyOf(session.library.file)});

    Folders folders;
    for (auto& product : snapshot.products)
        findInstalled(product, receipts, folders);

    const auto took = String((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 2) + " s";
    if (snapshot.online)
        log::info("Refresh: online, " + String(snapshot.products.size()) + " products in " + took +
                  (snapshot.updateVersion.isNotEmpty() ? ", manager " + snapshot.updateVersion + " available"
                                                       : String()));
    else if (response.unreadable)
        log::warning("Refresh: the server's answer couldn't be read (status " + String(response.status) +
                     ", " + log::bytes(response.bodyBytes) +
                     (problem.isNotEmpty() ? ": " + problem : String()) + ") after " + took + "; " +
                     String(snapshot.products.size()) + " products from the remembered library and receipts");
    else
        log::warning("Refresh: offline after " + took + " (" + log::answer(response.status) +
                     "): " + snapshot.error + " Showing " + String(snapshot.products.size()) +
                     " products: " + String(remembered) + " from the library last listed, " +
                     String(snapshot.products.size() - remembered) + " known only by their receipts");
    return snapshot;
}

void rememberLibrary(Session& session, const var& products)
{
    // Remembered for the next time the server can't be reached; without it that list only lacks
    // names and releases, so a failed write is not the user's problem.
    session.library.save(products);
}
} // namespace lumaret::flows
