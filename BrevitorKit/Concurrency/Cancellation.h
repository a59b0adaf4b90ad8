#pragma once

#include <exception>
#include <stop_token>

namespace BrevitorKit {

// The failure of work whose stop token was stopped. It carries no user message:
// callers check isCancellation() before showing anything.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

// Throws Cancelled when the token has been stopped.
inline void throwIfCancelled(const std::stop_token& token)
{
    if (token.stop_requested()) throw Cancelled();
}

} // namespace BrevitorKit
