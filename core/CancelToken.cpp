/*
 * Keeps a stop request as a shared flag, and answers a query by walking from a token's own state
 * through the states it watches.
 */
#include "core/CancelToken.h"

namespace lumaret
{
CancelToken::CancelToken() : state(std::make_shared<State>()) {}

CancelToken CancelToken::anyOf(std::initializer_list<CancelToken> others)
{
    CancelToken token;
    // The link runs one way: the new token sees a cancel of any of these, while cancelling it
    // leaves them untouched.
    for (const auto& other : others)
        token.state->watched.push_back(other.state);
    return token;
}

void CancelToken::cancel() const
{
    state->cancelled.store(true);
}

bool CancelToken::isCancelled() const
{
    // The watched states never change after construction, so reading them needs no lock.
    const auto cancelledFrom = [](const State& s, const auto& self) -> bool
    {
        if (s.cancelled.load())
            return true;
        for (const auto& watched : s.watched)
            if (self(*watched, self))
                return true;
        return false;
    };
    return cancelledFrom(*state, cancelledFrom);
}
} // namespace lumaret
