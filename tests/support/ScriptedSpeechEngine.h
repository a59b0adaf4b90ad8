#pragma once

#include "BrevitorKit/Platform/Speech/SpeechEngine.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit::Testing {

// What a scripted analyser was given and asked, shared with the test.
struct AnalyzerRecord {
    struct Input {
        MediaTime start;
        std::int64_t frames;
        PCMFormat format;
        bool silent; // every sample 0
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    // The module the analyser was made for.
    SpeechModule module;
    std::optional<PCMFormat> prepared;
    std::vector<Input> inputs;
    std::optional<double> finalizedThrough;
    bool cancelledNow = false;

    std::vector<Input> fed() const
    {
        std::lock_guard lock(mutex);
        return inputs;
    }
    // Waits until that many inputs arrived.
    void waitForInputs(std::size_t count);
};

// An analyser that records its input and delivers the scripted results in order: the heard
// ones while it is fed, each once its input reaches the end of the result's range, then the
// others when finalised. analyzeSequence returns the end of the last input.
class ScriptedAnalyzer final : public SpeechAnalyzer {
public:
    ScriptedAnalyzer(std::shared_ptr<AnalyzerRecord> record, std::vector<SpeechResult> results,
        std::function<void(const PCMFormat&)> prepare, std::vector<SpeechResult> heard = {});

    void prepareToAnalyze(const PCMFormat& format, std::stop_token token) override;
    std::optional<double> analyzeSequence(AnalyzerInputSequence& input, std::stop_token token) override;
    void finalizeAndFinish(double through, std::stop_token token) override;
    void cancelAndFinishNow() override;
    Channel<SpeechResult>& results() override { return results_; }

private:
    std::shared_ptr<AnalyzerRecord> record_;
    std::vector<SpeechResult> scripted_;
    std::function<void(const PCMFormat&)> prepare_;
    // Used by the analysis, then by the final pass once the analysis has ended.
    std::vector<SpeechResult> heard_;
    std::size_t nextHeard_ = 0;
    Channel<SpeechResult> results_;
    std::stop_source stop_;
};

// A model download the test drives.
class ScriptedInstallation final : public SpeechModelInstallation {
public:
    std::atomic<double> fraction{0};

    double fractionCompleted() const override { return fraction; }
    // Waits until the test ends it with finish() or the token stops (Cancelled).
    void downloadAndInstall(std::stop_token token) override;
    // Ends the download; with a text it fails with that description.
    void finish(std::optional<std::string> failure = std::nullopt);

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool finished_ = false;
    std::optional<std::string> failure_;
};

// A speech engine whose every answer the test sets.
class ScriptedSpeechEngine final : public SpeechEngine {
public:
    bool available = true;
    // English is served by "en-US" unless changed.
    std::function<std::optional<std::string>(const std::string&)> locales;
    // None: the model is installed.
    std::shared_ptr<ScriptedInstallation> installation;
    // Set: asking for the installation request fails with this description.
    std::optional<std::string> requestFailure;
    std::optional<PCMFormat> format = PCMFormat{16000, 1, PCMFormat::Sample::int16};
    // The results every analyser made from now on delivers when finalised.
    std::vector<SpeechResult> results;
    // The results every analyser made from now on delivers while it is fed, as a live
    // recogniser does: each once the input reaches the end of its range (analyser seconds).
    std::vector<SpeechResult> heard;
    // Called by prepareToAnalyze; may throw.
    std::function<void(const PCMFormat&)> prepare;

    std::vector<std::string> askedLocales;
    std::vector<std::shared_ptr<AnalyzerRecord>> analyzers;

    bool isAvailable() const override { return available; }
    std::optional<std::string> supportedLocale(const std::string& equivalentTo, std::stop_token token) override;
    std::unique_ptr<SpeechModelInstallation> assetInstallationRequest(const SpeechModule& module, std::stop_token token) override;
    std::optional<PCMFormat> bestAvailableAudioFormat(const SpeechModule& module, std::stop_token token) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule& module) override;
};

// A result whose runs are (text, start, end) in analyser seconds.
SpeechResult result(std::vector<std::tuple<std::string, double, double>> runs);

} // namespace BrevitorKit::Testing
