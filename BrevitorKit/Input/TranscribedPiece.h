#pragma once

#include "BrevitorKit/Input/Transcript.h"

#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// What the server made of one uploaded sound piece.
struct TranscribedPiece {
    // Start and end in seconds on the source's clock.
    std::vector<Transcript::Segment> segments;
    // The language the server heard, when it says.
    std::optional<std::string> language;

    bool operator==(const TranscribedPiece&) const = default;
};

} // namespace BrevitorKit
