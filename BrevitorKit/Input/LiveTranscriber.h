#pragma once

#include "BrevitorKit/Input/AudioChunk.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "BrevitorKit/Input/TimeMap.h"
#include "BrevitorKit/Input/Transcript.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace BrevitorKit {

class AudioConverter;

// Transcribes a recording on the device while it is recorded. Chunks are fed to the
// recogniser as they come; a hole of more than half a second becomes exactly one second of
// silence, and the time map brings every segment back to recording time. Segments reach
// onSegment the moment they are recognised, in order, on the collector's thread.
class LiveTranscriber {
public:
    using SegmentCallback = std::function<void(const Transcript::Segment&)>;

    // Prepares the recogniser (see PocketSphinxTranscriber::makeTranscriber) and the
    // analyser, and starts the analysis and the collector. Fails with their failures or
    // Cancelled; nothing keeps running then.
    static std::unique_ptr<LiveTranscriber> start(const PocketSphinxTranscriber& speech,
        const std::optional<std::string>& language, const SpeechTranscribing::Progress& progress,
        SegmentCallback onSegment, std::stop_token token);

    // Cancels what is still running.
    ~LiveTranscriber();
    LiveTranscriber(const LiveTranscriber&) = delete;
    LiveTranscriber& operator=(const LiveTranscriber&) = delete;

    // Feeds one chunk; never waits for the recogniser. A chunk that can't be converted is
    // dropped and changes no position. After finish or cancel, chunks go nowhere. Callable
    // from any thread.
    void append(const AudioChunk& chunk);
    // Ends the input and returns the live transcript, its duration the real end of the last
    // chunk. Passes on a failure of the analysis, of the final pass or of the collector;
    // Cancelled once the token stops. The transcriber is spent afterwards: a second finish,
    // or one after cancel, is Cancelled.
    Transcript finish(std::stop_token token);
    // Ends the transcriber without a result.
    void cancel();

    const std::string& language() const { return language_; }
    const PCMFormat& format() const { return format_; }
    const TimeMap& timeMap() const { return *timeMap_; }
    // Seconds of sound fed and not yet analysed by the recogniser, at its largest since the
    // last reset.
    double largestInputBacklogSeconds(bool reset) { return input_->largestBacklogSeconds(reset); }

private:
    LiveTranscriber(std::string language, PCMFormat format, std::unique_ptr<SpeechAnalyzer> analyzer,
        SegmentCallback onSegment);

    // Under the lock.
    std::optional<PCMBuffer> converted(const PCMBuffer& buffer);
    void feedSilence(std::int64_t frames);
    void feed(PCMBuffer buffer);
    void stopTasks();

    const std::string language_;
    const PCMFormat format_;
    const std::unique_ptr<SpeechAnalyzer> analyzer_;
    const std::shared_ptr<AnalyzerInputStream> input_ = std::make_shared<AnalyzerInputStream>();
    const std::shared_ptr<TimeMap> timeMap_ = std::make_shared<TimeMap>();
    const SegmentCallback onSegment_;

    // Each written by its own task only, read once that task has ended.
    std::vector<Transcript::Segment> collected_;
    std::exception_ptr collectorFailure_;
    std::optional<double> analyzed_;
    std::exception_ptr analysisFailure_;
    std::jthread collector_;
    std::jthread analysis_;

    std::mutex mutex_;
    std::unique_ptr<AudioConverter> converter_;
    std::optional<std::int64_t> analyzerNext_;
    std::int64_t realNext_ = 0;
    double lastAudioEnd_ = 0;

    // finish and cancel, one at a time.
    std::mutex ending_;
    bool ended_ = false;
};

} // namespace BrevitorKit
