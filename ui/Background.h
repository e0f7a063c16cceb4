#pragma once

#include "core/Juce.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumaret
{
/** Blocking work for a view on a few threads of its own, whose results come back to the message
    thread only while the view is open: a call posted after `close` is dropped.

    Closing joins the threads without a time-out: a worker is never killed, since a thread killed by
    force in the middle of its work (or of a `catch`) takes the whole process down. The owner tells
    its work to stop (a CancelToken) before it closes. */
class Background
{
public:
    /** A pool of `threads`; work beyond them waits its turn. */
    explicit Background(int threads);
    /** Closes, if not closed yet. */
    ~Background();

    /** Runs `work` on the pool; after `close`, drops it. */
    void run(std::function<void()> work);
    /** Calls `call` on the message thread, unless closed by then; from any thread. */
    void post(std::function<void()> call);
    /** True until `close`: for callbacks that arrive later by other ways (a question's answer). */
    std::shared_ptr<const std::atomic<bool>> alive() const { return open; }
    /** Drops what is posted from now on and the work not yet begun, then waits for the work under
        way to return, however long it takes. From the message thread, never from the pool. */
    void close();

private:
    void serve();

    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
    std::mutex lock;
    std::condition_variable queued;
    std::deque<std::function<void()>> waiting;
    bool closing = false;
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE(Background)
};
} // namespace lumaret
