#include "flows/Flows.h"

#include "core/BuildVersion.h"
#include "core/Json.h"
#include "core/LibraryAnswer.h"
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
    latestKey{"latest"};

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

void readLibrary(LibraryAnswer answer, Snapshot& snapshot)
{
    snapshot.products = std::move(answer.products);
    const auto& app = answer.app;
    if (app.version.isNotEmpty() && compareVersions(app.version, managerVersion()) > 0)
    {
        snapshot.updateVersion = app.version;
        snapshot.updateSha256 = app.sha256;
        snapshot.updateSize = app.size;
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

Snapshot refresh(Session& session, std::string* listed)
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
        session.stopAll, Api::Body::asItCame);
    String problem;
    std::optional<LibraryAnswer> answer;
    if (response.succeeded() && !(answer = readLibraryAnswer(response.body, &problem)))
    {
        response.unreadable = true;
        response.message = Api::unreadableAnswer();
    }
    snapshot.online = response.succeeded();
    snapshot.unreadable = response.unreadable;
    snapshot.unanswered = response.unanswered;

    if (snapshot.online)
    {
        readLibrary(std::move(*answer), snapshot);
        if (listed != nullptr)
            *listed = std::move(response.body);
        else
            rememberLibrary(session, std::move(response.body));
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

void rememberLibrary(Session& session, std::string answer)
{
    // Read again, off the way to the list, as the framework's values that the copy keeps.
    const auto size = answer.size();
    answer.append(json::padding, ' ');
    var body;
    json::parseInPlace(answer.data(), size, body);
    // Remembered for the next time the server can't be reached; without it that list only lacks
    // names and releases, so a failed write is not the user's problem.
    session.library.save(body[productsKey]);
}
} // namespace lumaret::flows
