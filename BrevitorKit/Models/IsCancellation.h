#pragma once

#include <exception>
#include <stop_token>

namespace BrevitorKit {

// Whether a failure means the work was cancelled: a Cancelled, a cancelled HTTP send, or
// any failure at all once `current` (the token of the work that caught it) has been stopped.
bool isCancellation(const std::exception& error, const std::stop_token& current = {});
bool isCancellation(const std::exception_ptr& error, const std::stop_token& current = {});

} // namespace BrevitorKit
