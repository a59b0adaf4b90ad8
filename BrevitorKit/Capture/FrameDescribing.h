#pragma once

#include "BrevitorKit/Capture/FrameDescription.h"
#include "BrevitorKit/Capture/FrameToDescribe.h"

#include <stop_token>
#include <string>
#include <vector>

namespace BrevitorKit {

// Describes a batch of pictures with the transcript spoken around them. Implementations are
// called from several threads at once.
class FrameDescribing {
public:
    virtual ~FrameDescribing() = default;
    // One request; may fail. Throws Cancelled once the token stops. The frames are handed
    // over, so that their pictures can go as soon as the request no longer needs them.
    virtual std::vector<FrameDescription> describe(
        std::vector<FrameToDescribe> frames, const std::string& context, std::stop_token token) = 0;
};

} // namespace BrevitorKit
