// Refreshes, installs and uninstalls on one Session at the same time, against a catalogue server
// in this process: what the main view's worker pool does. Meant to run under ThreadSanitizer too
// (scripts/test-tsan), where any unguarded access to the session's receipts is a failure.

#include "flows/Flows.h"
#include "support/StagingFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace lumaret::test
{
namespace
{
// Publishes four products before the test body runs, each with a single vst3 component. id(i) and
// name(i) derive from the same index, so the threads and the later checks agree on what belongs
// together: 2 gives "product2" and "Product 2.vst3".
class SessionConcurrency : public StagingFixture
{
protected:
    static constexpr int products = 4;
    // Must be at least 1 for the products to end installed. With 2, round 0 installs and
    // uninstalls, and round 1 only installs, because 1 + 1 < 2 is false.
    static constexpr int rounds = 2;

    SessionConcurrency()
    {
        for (int i = 0; i < products; ++i)
        {
            bundle(name(i));
            publish({component("vst3", name(i))}, id(i));
        }
    }

    static String id(int i) { return "product" + String(i); }
    static String name(int i) { return "Product " + String(i) + ".vst3"; }
};

TEST_F(SessionConcurrency, RefreshesInstallsAndUninstallsAtOnceKeepEveryReceiptRight)
{
    Session session(server->baseUrl(), dataDir.getChildFile("state.json"));
    // Counts the installing threads only. The refreshing threads loop until it reaches 0, so they
    // overlap the installs for as long as those last.
    std::atomic<int> working{products};
    std::atomic<int> refreshes{0};
    // Sized up front with one slot per product, and each slot is written by its own thread alone,
    // so it needs no lock. refreshProblems grows from two threads and does need one.
    std::vector<String> failures(products);
    std::vector<String> refreshProblems;
    std::mutex problemsLock;

    std::vector<std::thread> threads;
    for (int i = 0; i < products; ++i)
        threads.emplace_back(
            [&, i]
            {
                // Ends installed, after installs and uninstalls that overlap those of the others.
                for (int round = 0; round < rounds && failures[(size_t)i].isEmpty(); ++round)
                {
                    auto installed = flows::install(session, id(i), [](InstallStage, InstallBytes) {});
                    if (installed.failed())
                        failures[(size_t)i] = "install: " + installed.getErrorMessage();
                    else if (round + 1 < rounds)
                        if (auto removed = flows::uninstall(session, id(i)); removed.failed())
                            failures[(size_t)i] = "uninstall: " + removed.getErrorMessage();
                }
                // Reached after a failure too, since a failure ends the loop through its
                // condition. If a thread skipped this, the refreshing threads would never stop and
                // the joins would hang.
                --working;
            });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back(
            [&]
            {
                while (working > 0)
                {
                    const auto snapshot = flows::refresh(session);
                    ++refreshes;
                    String problem;
                    if (!snapshot.online || snapshot.products.size() != (size_t)products)
                        problem = "offline or incomplete: " + snapshot.error;
                    // An empty version is fine here, as the product may be uninstalled at that
                    // moment. Any other text than "1.0.0" is a problem.
                    for (const auto& p : snapshot.products)
                        if (p.installedVersion.isNotEmpty() && p.installedVersion != "1.0.0")
                            problem = p.id + " shows version " + p.installedVersion;
                    if (problem.isNotEmpty())
                    {
                        const std::lock_guard<std::mutex> held(problemsLock);
                        refreshProblems.push_back(problem);
                    }
                }
            });
    // Once all threads are joined, failures and refreshProblems can be read without the lock.
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < products; ++i)
        EXPECT_EQ(failures[(size_t)i], "") << id(i);
    // GoogleTest evaluates the streamed message only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(refreshProblems.empty()) << refreshProblems.front();
    EXPECT_GT(refreshes.load(), 0);

    // Memory and the file agree, and every product is in place and recorded.
    Store fromDisk(dataDir.getChildFile("state.json"));
    fromDisk.load();
    ASSERT_EQ(fromDisk.installed.size(), (size_t)products);
    for (int i = 0; i < products; ++i)
    {
        const auto& receipt = fromDisk.installed[id(i)];
        EXPECT_EQ(receipt.version, "1.0.0");
        EXPECT_EQ(receipt.paths, StringArray{destination("vst3", name(i)).getFullPathName()});
        EXPECT_EQ(session.store.installed[id(i)].paths, receipt.paths);
        EXPECT_TRUE(verifyBundle(destination("vst3", name(i)))) << id(i);
    }
    // Nothing runs alongside this refresh, so an empty version is no longer accepted.
    const auto last = flows::refresh(session);
    ASSERT_EQ(last.products.size(), (size_t)products);
    for (const auto& p : last.products)
    {
        EXPECT_EQ(p.installedVersion, "1.0.0") << p.id;
        EXPECT_TRUE(p.managed) << p.id;
    }
    EXPECT_TRUE(noWorkLeft());
}
} // namespace
} // namespace lumaret::test
