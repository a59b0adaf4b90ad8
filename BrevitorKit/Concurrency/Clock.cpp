/*
 * Supplies one process-wide clock, made on first use; C++ guarantees that concurrent first calls
 * still create a single instance, which callers then share.
 */
#include "BrevitorKit/Concurrency/Clock.h"

#include <chrono>

namespace BrevitorKit {

namespace {

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::now(); }
    double monotonic() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

std::shared_ptr<const Clock> systemClock()
{
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

} // namespace BrevitorKit
