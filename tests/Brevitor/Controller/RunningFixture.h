#pragma once

// A recording controller over a capture the test feeds by hand: the events go into the
// capture's own channel, its start can be held until the run ends, and what the model asked of
// it is counted.

#include "RecordModelFixture.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Concurrency/Channel.h"
#include "BrevitorKit/Input/PieceTranscribing.h"
#include "support/EventWait.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Brevitor::Testing {

// What the test and the capture share; it outlives the capture the model drops.
struct CaptureScript {
    BrevitorKit::Channel<BrevitorKit::CaptureEvent> events {
        512, BrevitorKit::Channel<BrevitorKit::CaptureEvent>::WhenFull::dropOldest};
    BrevitorKit::PixelSize size {1920, 1080};
    std::optional<BrevitorKit::CaptureSettings> settings;
    // Thrown by start(), after any hold.
    std::exception_ptr startFailure;
    // start() returns only once its token stops.
    bool holdsStart = false;
    std::atomic<int> starts {0};
    std::atomic<int> stops {0};
    std::atomic<bool> paused {false};
    std::atomic<bool> usesVideoArea {true};

    void send(BrevitorKit::CaptureEvent event) { events.send(std::move(event)); }
};

class ScriptedCapture final : public BrevitorKit::RecordingCapture {
public:
    explicit ScriptedCapture(std::shared_ptr<CaptureScript> script)
        : script_(std::move(script))
    {
    }
    BrevitorKit::Channel<BrevitorKit::CaptureEvent>& events() override { return script_->events; }
    BrevitorKit::PixelSize frameSize() const override { return script_->size; }
    void start(std::stop_token token) override
    {
        ++script_->starts;
        if (script_->holdsStart) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, token, [] { return false; });
        }
        if (script_->startFailure) std::rethrow_exception(script_->startFailure);
    }
    void stop() override
    {
        ++script_->stops;
        script_->events.send({BrevitorKit::CaptureEvent::Stopped {}});
        script_->events.finish();
    }
    void setPaused(bool paused) override { script_->paused = paused; }
    void setUsesVideoArea(bool uses) override { script_->usesVideoArea = uses; }

private:
    std::shared_ptr<CaptureScript> script_;
};

// A server that is never reached in these short runs.
class SilentPieces final : public BrevitorKit::PieceTranscribing {
public:
    BrevitorKit::TranscribedPiece transcribe(
        std::string&, double, const std::optional<std::string>&, std::stop_token) override
    {
        throw BrevitorKit::Cancelled();
    }
};

class RunningTest : public RecordModelTest {
protected:
    RunningTest()
    {
        makeModel();
        model->makeCapture = [script = script](const std::shared_ptr<const BrevitorKit::ContentFilter>&,
                                 const BrevitorKit::CaptureSettings& settings) {
            script->settings = settings;
            return std::make_unique<ScriptedCapture>(script);
        };
        model->onRecordingChanged = [this](bool recording) { recordingChanges.push_back(recording); };
        model->onProblem = [this](const std::string& code, const std::optional<std::string>& detail) {
            problems.emplace_back(code, detail.value_or("(none)"));
        };
        probe->setPhase(Phase::ready);
    }

    // Begins and waits until the capture was asked to start.
    void beginRun()
    {
        model->begin();
        ASSERT_TRUE(handleEventsUntil([&] { return script->starts > 0; }));
    }
    // Sends an event and waits until the model has handled it (the loop takes one at a time).
    template <typename Done> void deliver(BrevitorKit::CaptureEvent event, Done&& handled)
    {
        script->send(std::move(event));
        ASSERT_TRUE(handleEventsUntil(std::forward<Done>(handled)));
    }
    // Runs queued GUI work until the event loop has taken everything sent so far.
    void settle()
    {
        BrevitorKit::CaptureEvent marker {BrevitorKit::CaptureEvent::VideoArea {BrevitorKit::Rect {0, 0, 0.5, 0.5}}};
        script->send(marker);
        ASSERT_TRUE(handleEventsUntil([&] { return model->videoArea().has_value(); }));
        script->send({BrevitorKit::CaptureEvent::VideoArea {}});
        ASSERT_TRUE(handleEventsUntil([&] { return !model->videoArea().has_value(); }));
    }
    // Whether the controller logged exactly this line.
    bool logged(const std::string& message) const
    {
        const auto lines = log.messages("record");
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }
    void finishes()
    {
        ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::finishing; }));
    }

    // `seconds` of 16 kHz mono sound at the same level throughout.
    static BrevitorKit::AudioChunk chunk(double seconds, float level, std::int64_t start = 0)
    {
        const auto frames = static_cast<std::int64_t>(seconds * 16000);
        auto buffer = BrevitorKit::PCMBuffer::make(BrevitorKit::PCMFormat::speech(), std::max<std::int64_t>(frames, 1));
        buffer->setFrameLength(frames);
        for (std::int64_t i = 0; i < frames; ++i)
            buffer->floatChannelData(0)[i] = i % 2 ? level : -level;
        return {std::move(*buffer), start};
    }
    static BrevitorKit::CaptureEvent sound(double seconds, float level)
    {
        return {BrevitorKit::CaptureEvent::Audio {chunk(seconds, level)}};
    }
    static BrevitorKit::CaptureEvent microphone(double seconds, float level)
    {
        return {BrevitorKit::CaptureEvent::Microphone {chunk(seconds, level)}};
    }
    static BrevitorKit::CaptureEvent frame(std::uint8_t grey, double time = 0)
    {
        return {BrevitorKit::CaptureEvent::Frame {{BrevitorKit::Image::filled(8, 8, grey, grey, grey), time}}};
    }

    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    std::vector<bool> recordingChanges;
    std::vector<std::pair<std::string, std::string>> problems;
};

} // namespace Brevitor::Testing
