#pragma once

#include <functional>
#include <stop_token>

namespace BrevitorKit {

// An interruptible wait of a number of seconds. It throws Cancelled when the token is
// stopped before or during the wait. Injected wherever the kit waits, so tests never sleep.
using Sleep = std::function<void(double seconds, std::stop_token token)>;

// Waits on the steady clock; a stop wakes it at once. Non-positive or non-finite
// lengths do not wait (but a stopped token still throws).
void systemSleep(double seconds, std::stop_token token);

} // namespace BrevitorKit
