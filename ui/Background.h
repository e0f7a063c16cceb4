#pragma once

#include "core/Juce.h"

#include <atomic>
#include <functional>
#include <memory>

namespace lumaret
{
/** Blocking work for a view on a few threads of its own, whose results come back to the message
    thread only while the view is open: a call posted after `close` is dropped. */
class Background
{
public:
    /** A pool of `threads`; work beyond them waits its turn. */
    explicit Background(int threads);

    /** Runs `work` on the pool. */
    void run(std::function<void()> work);
    /** Calls `call` on the message thread, unless closed by then; from any thread. */
    void post(std::function<void()> call);
    /** True until `close`: for callbacks that arrive later by other ways (a question's answer). */
    std::shared_ptr<const std::atomic<bool>> alive() const { return open; }
    /** Drops what is posted from now on, then waits up to `timeoutMs` for the work under way. */
    void close(int timeoutMs);

private:
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
    juce::ThreadPool pool;

    JUCE_DECLARE_NON_COPYABLE(Background)
};
} // namespace lumaret
