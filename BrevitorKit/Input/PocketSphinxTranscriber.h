#pragma once

#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Input/SpeechTranscribing.h"
#include "BrevitorKit/Platform/Speech/SpeechEngine.h"

#include <functional>
#include <memory>
#include <string>

namespace BrevitorKit {

// File transcription on the device's own recogniser, PocketSphinx unless another engine is
// given. Every call prepares its own recogniser and analyser and releases them when it
// returns; calls share nothing.
class PocketSphinxTranscriber : public SpeechTranscribing {
public:
    // The locale the recogniser will use and the transcriber module built for it.
    struct Prepared {
        std::string locale;
        SpeechModule module;
    };

    // The download watcher's pause between progress reports.
    static constexpr double watchInterval = 0.5;

    // `currentLocale` gives the user's locale identifier (by default from the environment).
    explicit PocketSphinxTranscriber(std::shared_ptr<SpeechEngine> engine = nullptr, Sleep sleep = systemSleep,
        std::function<std::string()> currentLocale = nullptr);

    using SpeechTranscribing::transcribe;
    Transcript transcribe(const std::filesystem::path& url, const std::optional<std::string>& language,
        const std::optional<TimeRange>& timeRange, const Progress& progress, std::stop_token token) override;

    // Checks that speech can be transcribed here, resolves the language, and installs the
    // model when needed, reporting the download. Fails with InputError
    // (transcriptionUnavailable, unsupportedSpeechLanguage, speechModelUnavailable) or
    // Cancelled.
    Prepared makeTranscriber(const std::optional<std::string>& language, const Progress& progress,
        std::stop_token token) const;

    const std::shared_ptr<SpeechEngine>& engine() const { return engine_; }

private:
    void installModelIfNeeded(const SpeechModule& module, const Progress& progress, std::stop_token token) const;

    std::shared_ptr<SpeechEngine> engine_;
    Sleep sleep_;
    std::function<std::string()> currentLocale_;
};

} // namespace BrevitorKit
