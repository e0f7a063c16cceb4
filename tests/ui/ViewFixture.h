#pragma once

#include "core/Formats.h"

#include "Stage.h"
#include "support/StagingFixture.h"
#include "support/TestServer.h"
#include "ui/Announcer.h"
#include "ui/MainView.h"
#include "ui/ProductRow.h"
#include "ui/ProductText.h"

#include <deque>
#include <functional>

namespace lumaret::test
{
/** Answers the view's questions without a window: each question is kept until the test answers. */
class ScriptedPrompter : public Prompter
{
public:
    struct Asked
    {
        Question question;
        std::function<void(Answer)> reply;

        /** Chooses the confirming button (true) or the dismissing one. */
        void answer(bool confirm) const { reply(confirm ? Answer::confirm : Answer::dismiss); }
    };

    void ask(juce::Component&, const Question& question, std::function<void(Answer)> answered) override
    {
        asked->push_back({question, std::move(answered)});
    }

    std::shared_ptr<std::deque<Asked>> asked = std::make_shared<std::deque<Asked>>();
};

/** Collects what the view announces instead of sending it to a screen reader, while it lives. */
struct Announcements
{
    Announcements()
    {
        announcer::setCatcher([this](const String& text) { said.add(text); });
    }
    ~Announcements() { announcer::setCatcher({}); }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;
    StringArray said;
};

/** A main view against a catalogue server of ours, driven through the message loop. */
class ViewFixture : public StagingFixture
{
protected:
    ~ViewFixture() override
    {
        view.reset();
        session.reset();
    }

    /** Opens the view on `address` (our catalogue server by default) and waits for its first list. */
    void openView(const String& address = {})
    {
        view.reset();
        session = std::make_unique<Session>(address.isEmpty() ? server->baseUrl() : address,
                                            dataDir.getChildFile("state.json"));
        view = std::make_unique<MainView>(*session);
        auto prompter = std::make_unique<ScriptedPrompter>();
        questions = prompter->asked;
        view->setPrompter(std::move(prompter));
        ASSERT_TRUE(waitFor([this] { return view->library().loaded() && !view->library().refreshing(); }));
    }

    /** Runs the message loop until the condition holds; false after the time-out. */
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return runUntil(condition, timeoutMs);
    }

    /** The view is quiet: no job runs and no refresh is under way. */
    bool settled() const { return !view->library().anyJobRunning() && !view->library().refreshing(); }

    /** A copy of the product's job; an ended job without words when it has none. */
    Job job(const String& id) const
    {
        const auto* found = view->library().job(id);
        return found != nullptr ? *found : Job{};
    }

    /** Changes what the view shows as a refresh's result would. */
    void changeSnapshot(const std::function<void(Snapshot&)>& change)
    {
        auto snapshot = view->library().snapshot();
        change(snapshot);
        view->library().replace(std::move(snapshot));
    }

    /** The pause after which the view tries the refresh again by itself, in ms; 0 while none is due. */
    int retryPause() const { return view->work().retryPause(); }

    /** Puts these products on the view as a refresh would, and rebuilds its rows. */
    void show(std::vector<ProductInfo> products)
    {
        changeSnapshot([&products](Snapshot& s) { s.products = std::move(products); });
    }

    /** The row of the product, scrolled into view; nullptr when the list doesn't show it. */
    ProductRow* row(const String& id) const
    {
        if (!view->productList().scrollToProduct(id))
            return nullptr;
        for (auto* r : view->productRows())
            if (r->id == id)
                return r;
        return nullptr;
    }

    /** A product with sealed bundles of these types, published as `id` (its name is `id` too). */
    void publishProduct(const String& id, const StringArray& types, const String& version = "1.0.0")
    {
        contents.deleteRecursively();
        juce::Array<Component> parts;
        for (auto& type : types)
        {
            const auto source = id + formats::find(type)->bundleEnding;
            bundle(source, version);
            parts.add(component(type, source));
        }
        publish(parts, id, version);
    }

    /** Publishes product "slow": one sealed plug-in and a megabyte of noise, so that its download
        takes many chunks (and a while through a slowed relay or server); returns its package. */
    File publishSlow()
    {
        contents.deleteRecursively();
        bundle("slow.vst3");
        juce::MemoryBlock noise(1 << 20);
        juce::Random random(7);
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        EXPECT_TRUE(contents.getChildFile("noise.bin").replaceWithData(noise.getData(), noise.getSize()));
        publish({component("vst3", "slow.vst3")}, "slow");
        return catalogue.getChildFile("packages/slow.zip");
    }

    std::unique_ptr<Session> session;
    std::unique_ptr<MainView> view;
    std::shared_ptr<std::deque<ScriptedPrompter::Asked>> questions;
};

/** A product record as a refresh would give it. */
inline ProductInfo productInfo(const String& id, const String& latest, const String& installed,
                               const StringArray& paths = {}, bool managed = false)
{
    ProductInfo p;
    p.id = id;
    p.name = id;
    p.latest.version = latest;
    p.installedVersion = installed;
    p.paths = paths;
    p.managed = managed;
    return p;
}
} // namespace lumaret::test
