#pragma once

#include "BrevitorKit/Input/TimeRange.h"
#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Input/TranscriptionProgress.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace BrevitorKit {

// Transcribes the speech of a media file, whole or for one time range.
class SpeechTranscribing {
public:
    // May be called from any thread.
    using Progress = std::function<void(const TranscriptionProgress&)>;

    virtual ~SpeechTranscribing() = default;

    // `language`: a locale identifier; none: the user's current locale. `timeRange`: a closed
    // range of seconds of the file; none: all of it. Fails with InputError, or Cancelled once
    // the token stops.
    virtual Transcript transcribe(const std::filesystem::path& url, const std::optional<std::string>& language,
        const std::optional<TimeRange>& timeRange, const Progress& progress, std::stop_token token) = 0;

    // The whole file.
    Transcript transcribe(const std::filesystem::path& url, const std::optional<std::string>& language,
        const Progress& progress, std::stop_token token)
    {
        return transcribe(url, language, std::nullopt, progress, token);
    }
};

} // namespace BrevitorKit
