#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace BrevitorKit {

// A picture sent to the server for description.
struct FrameToDescribe {
    double time = 0;                // on the recording clock, pauses left out
    std::vector<std::uint8_t> jpeg; // as the frame pipeline wrote it
    std::string onScreenText;       // recognised lines joined by "\n"; may be empty

    bool operator==(const FrameToDescribe&) const = default;
};

} // namespace BrevitorKit
