#pragma once

#include "core/Catalogue.h"
#include "core/Settings.h"
#include "flows/KeptVersions.h"
#include "flows/Session.h"
#include "ui/HeaderState.h"
#include "ui/Job.h"
#include "ui/Reach.h"

#include <map>
#include <optional>
#include <vector>

namespace lumaret
{
/** What the window shows: the products as the last refresh listed them, their jobs, the versions
    they keep, the chosen kinds, whether the server was reached and the manager's own update.

    The work (JobRunner) and the tests write it through its mutators; views read it and hear of
    each change through a Listener. It knows no view, as the framework's ListBoxModel knows no
    ListBox. Everything here runs on the message thread. */
class Library
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Anything may have changed: the list, the header, any row. */
        virtual void libraryChanged() = 0;
        /** Only this product's job moved on within its stage (progress, speed, a stop asked for). */
        virtual void jobChanged(const String& id) = 0;
    };

    /** Holds every notification back until the outermost batch ends, then sends one
        libraryChanged when anything changed. */
    class Batch
    {
    public:
        explicit Batch(Library& library);
        ~Batch();

    private:
        Library& library;
        JUCE_DECLARE_NON_COPYABLE(Batch)
    };

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Readers.
    const Snapshot& snapshot() const { return shown; }
    const std::vector<ProductInfo>& products() const { return shown.products; }
    bool online() const { return shown.online; }
    /** Whether the last refresh reached the server, and why not. */
    Reach reach() const
    {
        return shown.online       ? Reach::online
               : shown.unreadable ? Reach::unreadable
               : shown.unanswered ? Reach::unanswered
                                  : Reach::unreachable;
    }
    /** The product with this id, or nullptr. */
    const ProductInfo* product(const String& id) const;
    /** The product's job, or nullptr when it has none. */
    const Job* job(const String& id) const;
    const std::map<String, Job>& jobs() const { return jobsById; }
    bool anyJobRunning() const;
    /** Whether a running job has no measure, so that its bar sweeps. */
    bool anyJobWithoutMeasure() const;
    /** The products with a newer release than the installed one, in list order; none offline. */
    StringArray updatable() const;
    /** The version the product keeps for going back to, or nullptr; its size is not measured here. */
    const flows::KeptVersionInfo* kept(const String& id) const;
    /** The kinds chosen in the session's settings, as rows and the guided setup show them. */
    const Settings& formats() const { return chosen; }
    /** The names of the products with these ids (the id where the list has no such product). */
    StringArray names(const StringArray& ids) const;
    /** A first list has arrived. */
    bool loaded() const { return hasLoaded; }
    bool refreshing() const { return isRefreshing; }
    /** Set by a preview: refreshes neither start nor replace what is shown. */
    bool preview() const { return isPreview; }
    bool selfUpdating() const { return updatingSelf; }
    /** The manager's own update's share done, or negative without a measure. */
    double selfUpdateProgress() const { return selfProgress; }
    /** Why the manager's last own update didn't happen ("cancelled" for a stop); empty otherwise. */
    const String& updateProblem() const { return problem; }
    /** What the header shows; overlayOpen while the guided setup covers the list. */
    HeaderState headerState(bool overlayOpen) const;
    /** Whether the header shows the offline note. */
    bool offlineNoteShown(bool overlayOpen) const;
    /** The header's note while the server can't be reached: it says what the list shows. */
    String offlineNote() const;

    // Mutators; each tells the listeners.
    /** Shows a refresh's result. A failed job's product stays listed until the user acts on it,
        even when the new list no longer names it. */
    void replace(Snapshot snapshot);
    void setRefreshing(bool refreshing);
    /** Gives the product this job, started afresh or moved to another stage or state. */
    void setJob(const String& id, const Job& job);
    /** The product's job moved on within its stage: only its row and overlay show it afresh. */
    void updateJob(const String& id, const Job& job);
    void clearJob(const String& id);
    void clearJobs();
    /** What the last refresh found kept, by product id. */
    void setKept(std::map<String, flows::KeptVersionInfo> keptNow);
    void setFormats(const Settings& settings);
    /** Puts the product's receipt (or its absence) in place at once, before the refresh that
        confirms it. */
    void setInstalled(const String& id, const std::optional<Store::Receipt>& receipt);
    void setSelfUpdate(bool running, double progress);
    void setUpdateProblem(const String& text);
    /** From now on the view shows fixed states: refreshes leave it alone. */
    void enterPreview();

private:
    void changed();

    Snapshot shown;
    std::map<String, Job> jobsById;
    std::map<String, flows::KeptVersionInfo> keptById;
    Settings chosen{File()};
    bool hasLoaded = false;
    bool isRefreshing = false;
    bool isPreview = false;
    bool updatingSelf = false;
    double selfProgress = -1.0;
    String problem;
    int batchDepth = 0;
    bool pending = false;
    std::vector<Listener*> listeners;
};
} // namespace lumaret
