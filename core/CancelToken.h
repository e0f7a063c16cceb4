#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace lumaret
{
/** A request to stop, shared between whoever asks (the interface, a closing window) and the
    workers that obey. Copies share one request; any thread may cancel or ask at any time.
    Blocking calls that take a token notice a cancel within about a tenth of a second. */
class CancelToken
{
public:
    /** A new request, not cancelled. */
    CancelToken();

    /** A new request that counts as cancelled also once any of these is. */
    static CancelToken anyOf(std::initializer_list<CancelToken> others);

    /** Asks every holder of this token (and of tokens made from it by anyOf) to stop. */
    void cancel() const;

    bool isCancelled() const;

private:
    struct State
    {
        std::atomic<bool> cancelled{false};
        std::vector<std::shared_ptr<const State>> watched;
    };
    std::shared_ptr<State> state;
};
} // namespace lumaret
