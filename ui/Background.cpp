#include "ui/Background.h"

namespace lumaret
{
Background::Background(int threads) : pool(threads) {}

void Background::run(std::function<void()> work)
{
    pool.addJob(std::move(work));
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

void Background::close(int timeoutMs)
{
    open->store(false);
    pool.removeAllJobs(true, timeoutMs);
}
} // namespace lumaret
