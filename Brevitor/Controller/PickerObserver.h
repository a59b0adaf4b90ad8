#pragma once

#include "BrevitorKit/Capture/ContentFilter.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace Brevitor {

// How the source picker reports back to the recording controller: a new pick, a cancel, or a
// picker that could not start. Made only with all three; each may be called from any thread,
// so each only hands the report to the GUI thread.
class PickerObserver {
public:
    using Picked = std::function<void(std::shared_ptr<const BrevitorKit::ContentFilter> filter)>;
    using Cancelled = std::function<void()>;
    using Failed = std::function<void(std::exception_ptr error)>;

    PickerObserver(Picked picked, Cancelled cancelled, Failed failed)
        : picked(std::move(picked))
        , cancelled(std::move(cancelled))
        , failed(std::move(failed))
    {
    }

    const Picked picked;
    const Cancelled cancelled;
    const Failed failed;
};

} // namespace Brevitor
