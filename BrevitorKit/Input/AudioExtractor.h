#pragma once

#include "BrevitorKit/Input/AudioChunks.h"
#include "BrevitorKit/Input/MediaInfo.h"
#include "BrevitorKit/Input/PCMFormat.h"
#include "BrevitorKit/Input/TimeRange.h"
#include "BrevitorKit/Platform/Media/MediaAsset.h"

#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

// How the kit looks into video and audio files and pulls their sound out as PCM. Failures
// are InputError cases carrying the file's name; once the token stops, Cancelled.
namespace BrevitorKit::AudioExtractor {

// The lower-case file name extensions that count as media.
inline const std::set<std::string> mediaExtensions {"mp4", "m4v", "mov", "m4a", "mp3",
                                                    "wav", "aif", "aiff", "caf", "aac"};

// Whether the name's extension, lower-cased, is a media one. The file is not touched.
bool isMedia(const std::filesystem::path& url);

// Duration, title, video and sound tracks of a file; a file without sound fails.
MediaInfo info(const std::filesystem::path& url, std::stop_token token);

// Every sound track of an asset, in the file's order; never empty.
std::vector<SoundTrack> audioTracks(MediaAsset& asset, const std::string& name);

// The file's sound (its first sound track) as chunks in `format`; opens nothing yet.
AudioChunks chunks(const std::filesystem::path& url, const PCMFormat& format,
                   std::optional<TimeRange> timeRange = std::nullopt);

// Decodes the source's sound in `format` into an audio file at `destination`, whose
// extension picks the container, and returns the seconds written. MediaError when the file
// can't be made or written. The sound goes to a hidden folder beside the destination and is
// renamed over it only once whole and synced: a cancelled or failed write leaves no part of
// itself, and a file already at the destination as it was.
double write(const std::filesystem::path& source, const std::filesystem::path& destination, const PCMFormat& format,
             std::optional<TimeRange> timeRange, std::stop_token token);

} // namespace BrevitorKit::AudioExtractor
