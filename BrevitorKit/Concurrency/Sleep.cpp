#include "BrevitorKit/Concurrency/Sleep.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace BrevitorKit {

void systemSleep(double seconds, std::stop_token token)
{
    throwIfCancelled(token);
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    // A wait of more than a day is capped there: nothing in the kit waits that long on purpose.
    const auto length = std::chrono::duration<double>(std::min(seconds, 86400.0));
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, token, std::chrono::duration_cast<std::chrono::nanoseconds>(length), [] { return false; });
    throwIfCancelled(token);
}

} // namespace BrevitorKit
