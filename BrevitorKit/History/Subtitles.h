#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SubRip subtitles from a timestamped transcript. Pure and thread-safe.
namespace BrevitorKit::Subtitles {

// One cue per stamped paragraph, "Speaker N:" labels dropped, each shown for 2 s plus 1 s per
// 12 characters (at least 1 s, cut at the next cue) and cut into pieces of at most 84
// characters. The duration ends the last cue; without one (or one that is not finite) it ends
// 6 s after its start.
std::string srt(std::string_view transcript, std::optional<double> duration);

// The cue text cut at single spaces into pieces of at most 84 characters; a longer word is a
// piece of its own.
std::vector<std::string> chunks(std::string_view text);

} // namespace BrevitorKit::Subtitles
