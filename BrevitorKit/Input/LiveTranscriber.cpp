/*
 * Transcribes audio while it is still arriving. append converts each chunk to the analyzer's
 * format and queues it; one thread runs the queue through the analyzer, and another collects the
 * results, maps them from analyzer time to recording time and reports each segment. The two clocks
 * differ because a long gap is fed as one second of silence, which the time map accounts for.
 * finish lets both threads end in order and returns the transcript; it works once, and not after
 * cancel.
 */
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/Media/AudioConverter.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit {

namespace {

// Positions are held within this bound, so that adding a chunk's length or a second of
// frames can never overflow, whatever start frame a chunk claims.
constexpr std::int64_t farthest = std::int64_t{1} << 62;

// Rounds to the nearest frame within the bounds. The negated comparison also catches NaN, whose
// conversion to an integer would be undefined.
std::int64_t position(double frames)
{
    if (!(frames < static_cast<double>(farthest))) return farthest;
    if (!(frames > -static_cast<double>(farthest))) return -farthest;
    return static_cast<std::int64_t>(std::round(frames));
}

std::int64_t advanced(std::int64_t at, std::int64_t frames) { return std::min(at + frames, farthest); }

} // namespace

std::unique_ptr<LiveTranscriber> LiveTranscriber::start(const PocketSphinxTranscriber& speech,
    const std::optional<std::string>& language, const SpeechTranscribing::Progress& progress,
    SegmentCallback onSegment, std::stop_token token)
{
    const auto prepared = speech.makeTranscriber(language, progress, token);
    SpeechEngine& engine = *speech.engine();
    SpeechModule module = prepared.module;
    module.live = true;
    const auto suggested = engine.bestAvailableAudioFormat(module, token);
    // Settled once for the session: the analyzer is prepared for this format, and append converts
    // chunks to it.
    const PCMFormat format = suggested ? *suggested : PCMFormat{16000, 1, PCMFormat::Sample::int16};
    auto analyzer = engine.makeAnalyzer(module);
    analyzer->prepareToAnalyze(format, token);

    std::unique_ptr<LiveTranscriber> live(
        new LiveTranscriber(prepared.locale, format, std::move(analyzer), std::move(onSegment)));
    LiveTranscriber& self = *live;
    // The threads refer to the object itself, which stays in place when the unique_ptr moves; its
    // destructor joins them before the members go.
    self.collector_ = std::jthread([&self](std::stop_token stopped) {
        nameThisThread("Live results");
        try {
            while (auto result = self.analyzer_->results().receive(stopped)) {
                for (auto& segment : self.timeMap_->segments(result->text, result->range)) {
                    self.collected_.push_back(segment);
                    if (self.onSegment_) self.onSegment_(self.collected_.back());
                }
            }
        } catch (...) {
            // An exception leaving a thread function would end the program, so it is kept for
            // finish to rethrow. One thrown by the segment callback lands here too and ends the
            // collecting.
            self.collectorFailure_ = std::current_exception();
        }
    });
    self.analysis_ = std::jthread([&self](std::stop_token stopped) {
        nameThisThread("Live analysis");
        try {
            self.analyzed_ = self.analyzer_->analyzeSequence(*self.input_, stopped);
        } catch (...) {
            self.analysisFailure_ = std::current_exception();
        }
    });
    return live;
}

LiveTranscriber::LiveTranscriber(
    std::string language, PCMFormat format, std::unique_ptr<SpeechAnalyzer> analyzer, SegmentCallback onSegment)
    : language_(std::move(language))
    , format_(format)
    , analyzer_(std::move(analyzer))
    , onSegment_(std::move(onSegment))
{
}

LiveTranscriber::~LiveTranscriber() { stopTasks(); }

// The converter is kept between chunks and replaced when the incoming format changes. On none,
// append drops the chunk without moving any position.
std::optional<PCMBuffer> LiveTranscriber::converted(const PCMBuffer& buffer)
{
    if (buffer.format() == format_) return buffer;
    if (!converter_ || !(converter_->inputFormat() == buffer.format())) {
        converter_ = AudioConverter::make(buffer.format(), format_);
        if (!converter_) return std::nullopt;
    }
    auto output = converter_->convert(buffer);
    if (!output || output->frameLength() == 0) return std::nullopt;
    return output;
}

void LiveTranscriber::append(const AudioChunk& chunk)
{
    std::lock_guard lock(mutex_);
    auto buffer = converted(chunk.buffer);
    if (!buffer || buffer->frameLength() == 0) return;
    const double rate = format_.sampleRate;
    // Frame 96,000 at 48,000 Hz becomes frame 32,000 at 16,000 Hz.
    const std::int64_t e = position(static_cast<double>(chunk.startFrame) * rate / chunk.buffer.format().sampleRate);
    std::int64_t placement = e;
    if (!analyzerNext_) {
        // The analyzer's clock starts at 0 wherever the recording does: for a first chunk at 10
        // seconds, the map pairs 0 with 10.
        analyzerNext_ = 0;
        timeMap_->append({0, static_cast<double>(e) / rate});
    } else if (advanced(realNext_, static_cast<std::int64_t>(rate * 0.5)) < e) {
        // Reached by gaps of more than half a second. At 16,000 Hz with realNext_ at 32,000, a
        // chunk at 80,000 lies past 40,000. The silence must be fed before the map entry is made,
        // because it moves analyzerNext_ to where the chunk will start.
        feedSilence(static_cast<std::int64_t>(rate));
        timeMap_->append({static_cast<double>(*analyzerNext_) / rate, static_cast<double>(e) / rate});
    } else {
        // After a small gap or an overlap the chunk follows straight on, so positions do not run
        // backwards.
        placement = realNext_;
    }
    realNext_ = advanced(placement, buffer->frameLength());
    lastAudioEnd_ = static_cast<double>(realNext_) / rate;
    feed(std::move(*buffer));
}

void LiveTranscriber::feedSilence(std::int64_t frames)
{
    if (frames <= 0) return;
    auto silence = PCMBuffer::make(format_, frames);
    // analyzerNext_ has not moved, so the map entry append makes next still matches what was fed.
    if (!silence) return;
    // New buffers hold zeros.
    silence->setFrameLength(frames);
    feed(std::move(*silence));
}

void LiveTranscriber::feed(PCMBuffer buffer)
{
    // Read before the buffer is moved away. append sets analyzerNext_ before anything is fed, as
    // the time stamp needs it.
    const std::int64_t frames = buffer.frameLength();
    input_->yield({std::move(buffer), MediaTime{*analyzerNext_, static_cast<std::int32_t>(format_.sampleRate)}});
    analyzerNext_ = advanced(*analyzerNext_, frames);
}

// Runs again in the destructor after finish or cancel, so threads already joined are skipped. Both
// are told to stop before either is waited for.
void LiveTranscriber::stopTasks()
{
    input_->finish();
    analyzer_->cancelAndFinishNow();
    analysis_.request_stop();
    collector_.request_stop();
    if (analysis_.joinable()) analysis_.join();
    if (collector_.joinable()) collector_.join();
}

Transcript LiveTranscriber::finish(std::stop_token token)
{
    std::lock_guard ending(ending_);
    if (ended_) throw Cancelled();
    ended_ = true;
    // A stop request outranks the failure it may have caused: the caller then gets Cancelled, not
    // the analyzer's exception.
    const auto failed = [&](std::exception_ptr failure) {
        stopTasks();
        if (token.stop_requested()) throw Cancelled();
        std::rethrow_exception(failure);
    };

    input_->finish();
    {
        std::stop_callback onStop(token, [this] { analyzer_->cancelAndFinishNow(); });
        // The analysis thread writes analyzed_ and analysisFailure_, so they are read only after
        // this join. join takes no token; the callback is what lets a stop request cut the wait
        // short.
        analysis_.join();
    }
    if (token.stop_requested()) failed(std::make_exception_ptr(Cancelled()));
    if (analysisFailure_) failed(analysisFailure_);
    if (!analyzed_) {
        // The recogniser never heard anything.
        stopTasks();
        return Transcript{{}, language_, 0};
    }
    try {
        analyzer_->finalizeAndFinish(*analyzed_, token);
    } catch (...) {
        failed(std::current_exception());
    }
    {
        std::stop_callback onStop(token, [this] { analyzer_->cancelAndFinishNow(); });
        // Joined after finalizing, since the collector runs until the results end; collected_ can
        // then be read without a lock.
        collector_.join();
    }
    if (collectorFailure_) failed(collectorFailure_);
    throwIfCancelled(token);
    // append may still run on another thread, and it writes lastAudioEnd_ under this mutex.
    std::lock_guard lock(mutex_);
    return Transcript{collected_, language_, lastAudioEnd_};
}

// Waits for a finish already under way, which holds ending_ throughout; that one is cut short
// through its own token.
void LiveTranscriber::cancel()
{
    std::lock_guard ending(ending_);
    ended_ = true;
    stopTasks();
}

} // namespace BrevitorKit
