#pragma once

#include "BrevitorKit/Input/TranscribedPiece.h"

#include <optional>
#include <stop_token>
#include <string>

namespace BrevitorKit {

// Turns one sound piece into timed text.
class PieceTranscribing {
public:
    virtual ~PieceTranscribing() = default;

    // `pcm`: the piece's bytes, 16-bit little-endian mono samples at 16 000 Hz. The piece is
    // lent for the call, so that its bytes exist once: an implementation may move them into
    // its request but hands them back unchanged on every way out, for a second attempt.
    // `start`: the piece's start in seconds. Fails with the implementation's errors, or
    // Cancelled once the token is stopped.
    virtual TranscribedPiece transcribe(
        std::string& pcm, double start, const std::optional<std::string>& language, std::stop_token token) = 0;
};

} // namespace BrevitorKit
