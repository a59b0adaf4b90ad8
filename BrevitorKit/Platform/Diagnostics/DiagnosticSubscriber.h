#pragma once

#include "BrevitorKit/Platform/Diagnostics/DiagnosticPayload.h"

#include <vector>

namespace BrevitorKit {

// Receives the crash and hang diagnostics the monitor hands over, on a thread of the monitor's
// choosing. The monitor stops calling before the subscriber goes.
class DiagnosticSubscriber {
public:
    virtual ~DiagnosticSubscriber() = default;
    virtual void didReceive(const std::vector<DiagnosticPayload>& payloads) = 0;
};

} // namespace BrevitorKit
