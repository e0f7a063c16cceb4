/*
 * Queues work for a fixed set of threads and carries calls back to the message thread. The lock
 * guards waiting and closing, while open is a separate shared flag that posted calls check when
 * they run.
 */
#include "ui/Background.h"

namespace lumaret
{
Background::Background(int count)
{
    // At least one thread, or queued work would never start.
    for (int i = 0; i < juce::jmax(1, count); ++i)
        threads.emplace_back([this] { serve(); });
}

Background::~Background()
{
    close();
}

void Background::run(std::function<void()> work)
{
    {
        const std::lock_guard<std::mutex> held(lock);
        if (closing)
            return;
        waiting.push_back(std::move(work));
    }
    queued.notify_one();
}

void Background::post(std::function<void()> call)
{
    juce::MessageManager::callAsync(
        [flag = open, call = std::move(call)]
        {
            if (flag->load())
                call();
        });
}

void Background::close()
{
    open->store(false);
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> held(lock);
        closing = true;
        dropped.swap(waiting);
    }
    queued.notify_all();
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

void Background::serve()
{
    for (;;)
    {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> held(lock);
            queued.wait(held, [this] { return closing || !waiting.empty(); });
            // Awake with nothing waiting means closing.
            if (waiting.empty())
                return;
            work = std::move(waiting.front());
            waiting.pop_front();
        }
        work();
    }
}
} // namespace lumaret
