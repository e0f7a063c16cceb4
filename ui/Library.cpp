/*
 * Holds the state the window shows and tells listeners when it changes. Mutators write their field
 * and end in changed(), except updateJob, which reports a single job. Inside a Batch both only
 * mark the change as pending, and the outermost Batch sends one notice when it is destroyed.
 * Readers work their answers out from the same fields at each call, so there is no derived value
 * to keep in step.
 */
#include "ui/Library.h"

#include "ui/ProductText.h"

namespace lumaret
{
namespace
{
// Up to this many products the list needs no search field.
constexpr size_t maxProductsWithoutSearch = 8;
} // namespace

Library::Batch::Batch(Library& l) : library(l)
{
    ++library.batchDepth;
}

Library::Batch::~Batch()
{
    // The depth drops before changed() runs, which would otherwise only mark the change as pending
    // again. The mark is cleared first, so a batch opened by a listener starts without it.
    if (--library.batchDepth == 0 && std::exchange(library.pending, false))
        library.changed();
}

void Library::addListener(Listener* listener)
{
    listeners.push_back(listener);
}

void Library::removeListener(Listener* listener)
{
    // Takes out every entry of this listener, even if it was added twice; an unknown one changes
    // nothing.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void Library::changed()
{
    if (batchDepth > 0)
    {
        pending = true;
        return;
    }
    // A listener may add or remove listeners while it hears of the change.
    for (auto* listener : std::vector<Listener*>(listeners))
        listener->libraryChanged();
}

// The pointer leads into the shown list itself, so it must not be kept across a replace().
const ProductInfo* Library::product(const String& id) const
{
    for (auto& p : shown.products)
        if (p.id == id)
            return &p;
    return nullptr;
}

const Job* Library::job(const String& id) const
{
    const auto found = jobsById.find(id);
    return found == jobsById.end() ? nullptr : &found->second;
}

bool Library::anyJobRunning() const
{
    return std::any_of(jobsById.begin(), jobsById.end(), [](auto& entry) { return entry.second.running(); });
}

bool Library::anyJobWithoutMeasure() const
{
    return std::any_of(jobsById.begin(), jobsById.end(),
                       [](auto& entry) { return entry.second.running() && entry.second.fraction < 0.0; });
}

StringArray Library::updatable() const
{
    // Offline nothing can be fetched, as the rows offer no Update then.
    StringArray ids;
    if (!shown.online)
        return ids;
    for (auto& p : shown.products)
        if (p.hasUpdate())
            ids.add(p.id);
    return ids;
}

const flows::KeptVersionInfo* Library::kept(const String& id) const
{
    const auto found = keptById.find(id);
    return found == keptById.end() ? nullptr : &found->second;
}

StringArray Library::names(const StringArray& ids) const
{
    StringArray result;
    for (auto& id : ids)
        result.add(product(id) != nullptr ? product(id)->name : id);
    return result;
}

HeaderState Library::headerState(bool overlayOpen) const
{
    HeaderState state;
    state.updateText = text::selfUpdateButton(shown.updateVersion, updatingSelf, selfProgress);
    // The manager's update quits and reopens it: it waits for the products' jobs.
    const bool jobsRun = anyJobRunning();
    // A running refresh blocks the button too, but only waiting for jobs gets a tooltip.
    state.updateEnabled = !updatingSelf && !jobsRun && !isRefreshing;
    if (jobsRun && !updatingSelf)
        state.updateTooltip = text::selfUpdateWaits();
    state.offline = offlineNoteShown(overlayOpen);
    if (state.offline)
        state.offlineNote = offlineNote();
    state.retryEnabled = !isRefreshing;
    state.updatable = updatable().size();
    // A single updatable product doesn't bring up the button; it takes two.
    state.updateAllShown = state.updatable >= 2 && !overlayOpen;
    state.updateAllEnabled = !updatingSelf && !jobsRun;
    // Eight products show no search field, nine do.
    state.searchShown = shown.products.size() > maxProductsWithoutSearch && !overlayOpen;
    return state;
}

bool Library::offlineNoteShown(bool overlayOpen) const
{
    // Before the first list arrives there is no note, and being offline without an error text
    // shows none either.
    return hasLoaded && !overlayOpen && !shown.online && shown.error.isNotEmpty();
}

String Library::offlineNote() const
{
    // Releases known offline come from the library the server last listed.
    const bool remembered = std::any_of(shown.products.begin(), shown.products.end(),
                                        [](const ProductInfo& p) { return p.latest.version.isNotEmpty(); });
    return text::offlineNote(remembered, reach());
}

void Library::replace(Snapshot result)
{
    // This must come before the move below, because product() still reads the old list here. The
    // kept product goes to the end of the new one; a failed job whose product is in neither list
    // adds nothing.
    for (auto& [id, job] : jobsById)
        if (job.hasFailed())
            if (const auto* listed = product(id))
            {
                const auto same = [&id = id](const ProductInfo& p) { return p.id == id; };
                if (std::none_of(result.products.begin(), result.products.end(), same))
                    result.products.push_back(*listed);
            }
    shown = std::move(result);
    hasLoaded = true;
    changed();
}

void Library::setRefreshing(bool refreshing)
{
    isRefreshing = refreshing;
    changed();
}

void Library::setJob(const String& id, const Job& job)
{
    jobsById[id] = job;
    changed();
}

void Library::updateJob(const String& id, const Job& job)
{
    jobsById[id] = job;
    // In a batch the job's own notice gives way to the libraryChanged that the batch sends at its
    // end.
    if (batchDepth > 0)
        pending = true;
    else
        for (auto* listener : std::vector<Listener*>(listeners))
            listener->jobChanged(id);
}

void Library::clearJob(const String& id)
{
    jobsById.erase(id);
    changed();
}

void Library::clearJobs()
{
    jobsById.clear();
    changed();
}

void Library::setKept(std::map<String, flows::KeptVersionInfo> keptNow)
{
    keptById = std::move(keptNow);
    changed();
}

void Library::setFormats(const Settings& settings)
{
    chosen = settings;
    changed();
}

void Library::setInstalled(const String& id, const std::optional<Store::Receipt>& receipt)
{
    // Without a receipt the version and paths are emptied and the product counts as unmanaged. An
    // unknown id alters no product, yet the listeners are still told.
    for (auto& p : shown.products)
        if (p.id == id)
        {
            p.installedVersion = receipt ? receipt->version : String();
            p.paths = receipt ? receipt->paths : StringArray();
            p.managed = receipt.has_value();
        }
    changed();
}

void Library::setSelfUpdate(bool running, double progress)
{
    updatingSelf = running;
    selfProgress = progress;
    changed();
}

void Library::setUpdateProblem(const String& text)
{
    problem = text;
    changed();
}

void Library::enterPreview()
{
    // Nothing here resets the flag, and replace() doesn't look at it: whoever starts a refresh has
    // to ask preview() first.
    isPreview = true;
    changed();
}
} // namespace lumaret
