#pragma once

#include <string>
#include <string_view>
#include <vector>

// The bracketed timestamps that chapter and meeting summaries copy from the timestamped
// transcript, read back as seconds.
namespace BrevitorKit::ChapterTimestamps {

// The times of the text's bracketed clock times, such as [12:31] or [1:02:03], in text
// order, duplicates kept.
std::vector<double> seconds(std::string_view text);

// The summary's timestamps that its source does not contain, times the model made up, in
// summary order and in the transcript's clock-time form.
std::vector<std::string> unknown(std::string_view summary, std::string_view source);

} // namespace BrevitorKit::ChapterTimestamps
