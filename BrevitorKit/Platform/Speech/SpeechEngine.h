#pragma once

#include "BrevitorKit/Concurrency/Channel.h"
#include "BrevitorKit/Input/MediaTime.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PCMFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The on-device speech recogniser as the transcribers see it: availability, locales, the
// model's installation, and an analyser that turns placed sound into finished results.
namespace BrevitorKit {

// Seconds on an analyser's timeline.
struct SpeechTimeRange {
    double start = 0;
    double end = 0;

    bool operator==(const SpeechTimeRange&) const = default;
};

// One run of a result's text, with the audio it was heard in when the recogniser says.
struct SpeechTextRun {
    std::string text;
    std::optional<SpeechTimeRange> audioTimeRange;

    bool operator==(const SpeechTextRun&) const = default;
};

// A finished recognition result: its text as runs, and the time range it covers.
struct SpeechResult {
    std::vector<SpeechTextRun> text;
    SpeechTimeRange range;

    // The runs' characters joined.
    std::string plainText() const;

    bool operator==(const SpeechResult&) const = default;
};

// One buffer placed on the analyser's timeline.
struct AnalyzerInput {
    PCMBuffer buffer;
    MediaTime bufferStartTime;
};

// Where an analyser takes its input from, one buffer at a time. next() gives none at the
// end, throws the source's failure, or Cancelled once the token stops.
class AnalyzerInputSequence {
public:
    virtual ~AnalyzerInputSequence() = default;
    virtual std::optional<AnalyzerInput> next(std::stop_token token) = 0;
};

// An input sequence fed from outside without limit: yielding never waits. Any number of
// producers, one consumer.
class AnalyzerInputStream final : public AnalyzerInputSequence {
public:
    // False, dropping the input, once the stream has finished.
    bool yield(AnalyzerInput input);
    // Ends the stream after what was already yielded.
    void finish();
    std::optional<AnalyzerInput> next(std::stop_token token) override;

    // Seconds of sound yielded and not yet analysed, at its largest since the last reset: an
    // input counts until the consumer comes back for the next one.
    double largestBacklogSeconds(bool reset);

private:
    Channel<AnalyzerInput> inputs_;
    std::mutex mutex_;
    // Nanoseconds of sound.
    std::int64_t backlog_ = 0;
    std::int64_t largest_ = 0;
    std::int64_t taken_ = 0;
};

// Turns placed sound into finished results. One analyser serves one call; analyzeSequence
// runs on one thread, while cancelAndFinishNow may come from any other.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;

    // Readies the analyser for input in this format; fails when it can't take it.
    virtual void prepareToAnalyze(const PCMFormat& format, std::stop_token token) = 0;
    // Consumes the sequence until it ends and returns the time of the last sample analysed,
    // or none when it got none. Passes the sequence's failure on; Cancelled once the token
    // stops or the analyser is cancelled.
    virtual std::optional<double> analyzeSequence(AnalyzerInputSequence& input, std::stop_token token) = 0;
    // Finishes every result up to that time, then ends the results.
    virtual void finalizeAndFinish(double through, std::stop_token token) = 0;
    // Stops at once and ends the results.
    virtual void cancelAndFinishNow() = 0;
    // The finished results in order; the channel ends after one of the two above, and
    // fails when the analysis failed.
    virtual Channel<SpeechResult>& results() = 0;
};

// A request that installs a speech model.
class SpeechModelInstallation {
public:
    virtual ~SpeechModelInstallation() = default;
    // From 0 to 1 while downloading; may be read from any thread.
    virtual double fractionCompleted() const = 0;
    // Returns once the model is ready; fails with a std::exception whose what() describes
    // why, or Cancelled.
    virtual void downloadAndInstall(std::stop_token token) = 0;
};

// The transcriber module for one supported locale: finished results only, every run
// carrying its audio time range.
struct SpeechModule {
    std::string locale;
    // Sound that arrives as it is spoken: the recogniser must keep up with it, where a file
    // can take the time it needs.
    bool live = false;

    bool operator==(const SpeechModule&) const = default;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Whether this machine can transcribe speech at all; never waits.
    virtual bool isAvailable() const = 0;
    // The supported locale that serves the requested one, or none.
    virtual std::optional<std::string> supportedLocale(const std::string& equivalentTo, std::stop_token token) = 0;
    // None when the module's model is installed, else a request that installs it. Fails with
    // a std::exception describing why when it can't be asked.
    virtual std::unique_ptr<SpeechModelInstallation> assetInstallationRequest(
        const SpeechModule& module, std::stop_token token) = 0;
    // The best input format for the module, or none.
    virtual std::optional<PCMFormat> bestAvailableAudioFormat(const SpeechModule& module, std::stop_token token) = 0;
    virtual std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule& module) = 0;
};

} // namespace BrevitorKit
