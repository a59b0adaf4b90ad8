/*
 * Joins a picture source and a sound source into one capture stream and passes their samples to
 * the receivers on the receivers' queues. Adding an output creates the source it needs, and
 * starting acts on the sources that exist by then, so outputs are added first. Pictures are held
 * back while too many wait for their receiver; sound is not. Failures of both sources meet in one
 * flag, so the delegate hears of at most one, and of none once a stop was asked for.
 */
#include "BrevitorKit/Capture/SystemCaptureStream.h"

#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/CaptureQueue.h"
#include "BrevitorKit/Platform/PulseAudio/PulseAudioSource.h"
#include "BrevitorKit/Platform/X11/X11PictureSource.h"

namespace BrevitorKit {

namespace {

// Counts a picture as waiting for the receiver until its task has run or was dropped.
struct Waiting {
    std::shared_ptr<std::atomic<std::int64_t>> count;
    explicit Waiting(std::shared_ptr<std::atomic<std::int64_t>> c) : count(std::move(c)) { ++*count; }
    // The moved-from object is left with a null count, so its destructor subtracts nothing and the
    // picture stays counted once.
    Waiting(Waiting&& other) noexcept : count(std::move(other.count)) {}
    // A copied task adds its own count, which its own destructor takes back.
    Waiting(const Waiting& other) : count(other.count) { ++*count; }
    ~Waiting()
    {
        if (count) --*count;
    }
};

} // namespace

SystemCaptureStream::SystemCaptureStream(CaptureContent content, CaptureStreamConfiguration configuration,
                                         CaptureStreamDelegate& delegate)
    : SystemCaptureStream(std::move(content), configuration, delegate, Options{})
{
}

SystemCaptureStream::SystemCaptureStream(CaptureContent content, CaptureStreamConfiguration configuration,
                                         CaptureStreamDelegate& delegate, Options options)
    : content_(std::move(content)), configuration_(configuration), delegate_(delegate), options_(std::move(options))
{
}

SystemCaptureStream::~SystemCaptureStream()
{
    // The sources' callbacks hold `this`, so they are stopped while the members are still alive.
    stopCapture();
}

void SystemCaptureStream::reportStop(const std::string& reason)
{
    // The exchange lets one caller through even if both sources fail at the same moment. It takes
    // no lock, because starting and stopping hold the mutex while they call into the sources.
    if (!reported_.exchange(true)) delegate_.didStop(reason);
}

void SystemCaptureStream::addOutput(CaptureOutputType type, CaptureStreamOutput& output, CaptureQueue& queue)
{
    std::lock_guard lock(mutex_);
    if (type == CaptureOutputType::screen) {
        X11PictureSource::Sink sink;
        const auto depth = configuration_.queueDepth;
        // With a queue depth of 3 there is room while 0, 1 or 2 pictures wait. The counter is
        // shared, not reached through `this`, so a task still queued after the stream is gone can
        // count down.
        sink.hasRoom = [waiting = waiting_, depth] { return *waiting < depth; };
        sink.deliver = [waiting = waiting_, &output, &queue](CaptureSample sample) {
            // The count goes up as the task is made and down when the task is destroyed. The
            // output is held by reference and must outlive the queued tasks.
            queue.async([held = Waiting(waiting), &output, sample = std::move(sample)]() mutable {
                output.didOutput(std::move(sample), CaptureOutputType::screen);
            });
        };
        sink.stopped = [this](const std::string& reason) { reportStop(reason); };
        pictures_ = std::make_unique<X11PictureSource>(content_, configuration_, options_.xDisplay, std::move(sink));
        return;
    }
    // System sound and microphone are two streams of one source, so the second sound output reuses
    // it.
    if (!sound_) {
        sound_ = std::make_unique<PulseAudioSource>(options_.soundServer, configuration_.sampleRate,
                                                    [this](const std::string& reason) { reportStop(reason); });
    }
    const bool microphone = type == CaptureOutputType::microphone;
    sound_->addStream(microphone, microphone ? options_.microphone : options_.systemSound,
                      [&output, &queue, type](CaptureSample sample) {
                          queue.async([&output, type, sample = std::move(sample)]() mutable {
                              output.didOutput(std::move(sample), type);
                          });
                      });
}

void SystemCaptureStream::startCapture(std::stop_token token)
{
    std::lock_guard lock(mutex_);
    // Stopping is final: a stream that was stopped cannot start again.
    if (stopped_) throw CaptureError(CaptureError::Code::other, "The capture was stopped already.");
    try {
        if (pictures_) pictures_->start(token);
        if (sound_) sound_->start(token);
    } catch (...) {
        // If sound fails to start, pictures may already be running; both are stopped before the
        // error goes on to the caller.
        if (pictures_) pictures_->stop();
        if (sound_) sound_->stop();
        throw;
    }
}

void SystemCaptureStream::setWantsScaled(bool wanted)
{
    // The picture source is made while outputs are added and kept to the end.
    if (pictures_) pictures_->setWantsScaled(wanted);
}

void SystemCaptureStream::stopCapture()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Set before the sources stop, so that a report they make while stopping is swallowed.
    reported_ = true; // a stop asked for is no failure
    if (pictures_) pictures_->stop();
    if (sound_) sound_->stop();
}

} // namespace BrevitorKit
