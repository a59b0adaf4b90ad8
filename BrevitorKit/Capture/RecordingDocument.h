#pragma once

#include "BrevitorKit/Capture/FrameDescription.h"
#include "BrevitorKit/Capture/VisualTimeline.h"
#include "BrevitorKit/Input/Transcript.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one plain text a recording is summarised from: speech paragraphs, the server's
// descriptions and the text read on screen, in time order, each stamped with its time.
namespace BrevitorKit::RecordingDocument {

// User-perceived characters of on-screen text one moment adds at most before "…".
inline constexpr std::size_t maxScreenCharacters = 400;

// One "[m:ss] text" paragraph per entry, joined by a blank line; empty when there is nothing.
// Speech comes before a description and a description before on-screen text of the same
// time. A line of on-screen text already seen on this or an earlier moment, up to letter
// case, spacing and punctuation, is left out. Never fails.
std::string build(const std::optional<Transcript>& transcript, const std::vector<VisualMoment>& moments,
    const std::vector<FrameDescription>& descriptions);

} // namespace BrevitorKit::RecordingDocument
