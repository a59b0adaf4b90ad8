/*
 * Runs one capture from a stream to a series of events. The constructor works out the sizes,
 * prepares the helpers the settings call for, and connects the stream's outputs to one serial
 * queue. In didOutput, sound and pictures that need neither an area nor a full copy go straight to
 * the timeline, while other pictures go through handlePicture. Setters and the stream's own end
 * are queued too, so they take effect between samples without a lock. A snapshot uses a whole
 * session to get a single picture.
 */
#include "BrevitorKit/Capture/CaptureSession.h"

#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/LumaThumbnailGrids.h"
#include "BrevitorKit/Capture/SystemCaptureStream.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <thread>

namespace BrevitorKit {

namespace {

CaptureTimeline::Source sourceOf(CaptureOutputType type)
{
    switch (type) {
    case CaptureOutputType::audio: return CaptureTimeline::Source::audio;
    case CaptureOutputType::microphone: return CaptureTimeline::Source::microphone;
    case CaptureOutputType::screen: break;
    }
    return CaptureTimeline::Source::screen;
}

} // namespace

CaptureSession::CaptureSession(CaptureContent content, CaptureSettings settings)
    : CaptureSession(std::move(content), std::move(settings), systemStreams())
{
}

CaptureSession::CaptureSession(CaptureContent content, CaptureSettings settings,
                               const CaptureStreamFactory& makeStream)
    : settings_(std::move(settings))
{
    const auto size = content.size();
    frameSize_ = settings_.frameSize(size, content.pointPixelScale);
    captureSize_ = settings_.captureSize(size, content.pointPixelScale);

    const bool frames = settings_.capturesFrames();
    if (settings_.keepsFullFrames && frames) fullFrames_ = std::make_shared<FullFrames>(2);
    // A scaler is needed to cut out an area or to shrink; without one, handlePicture falls back on
    // CaptureTimeline::image.
    if (frames && (settings_.usesVideoArea || captureSize_ != frameSize_))
        scaler_.emplace(frameSize_.width, frameSize_.height);
    if (frames && settings_.usesVideoArea) finder_.emplace();

    auto configuration = settings_.streamConfiguration(captureSize_);
    // The stream can make the finder's thumbnail while it copies each picture.
    if (finder_) configuration.thumbnailSide = thumbnailSide;
    // And shrink it to the frame size on the way.
    if (scaler_ && captureSize_ != frameSize_) {
        configuration.scaledWidth = frameSize_.width;
        configuration.scaledHeight = frameSize_.height;
    }
    stream_ = makeStream(content, configuration, *this);
    if (!stream_) throw CaptureError(CaptureError::Code::other, "No capture stream could be made.");
    if (frames) stream_->addOutput(CaptureOutputType::screen, *this, queue_);
    if (settings_.capturesAudio) stream_->addOutput(CaptureOutputType::audio, *this, queue_);
    if (settings_.capturesMicrophone) stream_->addOutput(CaptureOutputType::microphone, *this, queue_);
}

CaptureSession::~CaptureSession()
{
    // Nothing may run on the queue once the fields below it are gone. A stream that fails to
    // stop must not end the process from a destructor.
    if (stream_) {
        try {
            stream_->stopCapture();
        } catch (...) {
        }
    }
    // The stream is stopped first, so this empty task comes after whatever was queued until then,
    // and waiting for it drains the queue.
    queue_.sync([] {});
    events_.finish();
}

void CaptureSession::start(std::stop_token token)
{
    stream_->startCapture(token);
}

void CaptureSession::stop()
{
    try {
        stream_->stopCapture();
    } catch (...) {
    }
    auto last = [this] {
        yield(CaptureEvent{CaptureEvent::Stopped{}});
        events_.finish();
    };
    // On the queue's own thread sync would run the task at once, ahead of those still waiting, so
    // there the end is queued instead.
    if (queue_.isCurrent())
        queue_.async(last);
    else
        queue_.sync(last);
}

void CaptureSession::setPaused(bool paused)
{
    queue_.async([this, paused] { timeline_.setPaused(paused); });
}

void CaptureSession::setUsesVideoArea(bool uses)
{
    queue_.async([this, uses] {
        if (!finder_ || uses == usesArea_) return;
        usesArea_ = uses;
        // A new finder forgets what the old one had gathered, and clearing the reported area tells
        // the receiver that no area holds any more.
        finder_.emplace();
        area_.reset();
        if (reportedArea_) {
            reportedArea_.reset();
            yield(CaptureEvent{CaptureEvent::VideoArea{}});
        }
    });
}

void CaptureSession::didStop(std::string reason)
{
    // Queued, so that samples already waiting still go out ahead of the Stopped event.
    queue_.async([this, reason = std::move(reason)] {
        yield(CaptureEvent{CaptureEvent::Stopped{reason}});
        events_.finish();
        // Nothing is delivered any more: let the other sources go too.
        stream_->stopCapture();
    });
}

void CaptureSession::didOutput(CaptureSample sample, CaptureOutputType type)
{
    const auto source = sourceOf(type);
    if (source != CaptureTimeline::Source::screen || (!fullFrames_ && !finder_)) {
        // The stream already delivers pictures at the frame size.
        if (auto event = timeline_.event(sample, source, &CaptureTimeline::image)) yield(std::move(*event));
        return;
    }
    handlePicture(sample);
}

void CaptureSession::handlePicture(CaptureSample& sample)
{
    // Pictures that arrive during a pause are dropped before the finder sees them.
    if (!sample.isValid || timeline_.isPaused() || !CaptureTimeline::isCompleteFrame(sample) || !sample.image) return;
    const Image& pixels = *sample.image;

    if (usesArea_ && finder_) {
        // The finder works on the raw presentation time, not the pause-free clock.
        auto thumbnail = std::move(sample.thumbnail);
        const auto size = LumaThumbnails::sizeFor(pixels, thumbnailSide);
        // The stream's thumbnail is taken only if it has the size worked out for these pixels; a
        // missing or different one is made anew.
        if (!thumbnail || !size || thumbnail->width() != size->width || thumbnail->height() != size->height)
            thumbnail = scaler_->thumbnail(pixels, thumbnailSide);
        if (thumbnail)
            area_ = finder_->add(*thumbnail, sample.presentationTime.seconds());
    }
    // The stream's shrunk copy is only wanted while there is no area to cut out.
    if (scalesInStream_ != !area_) {
        scalesInStream_ = !area_;
        stream_->setWantsScaled(scalesInStream_);
    }
    std::optional<Image> image;
    // The stream's shrunk copy shows the whole picture, so it serves only without an area and at
    // exactly the frame size. Otherwise the scaler works from the full pixels, and if that gives
    // nothing the picture is converted without scaling.
    if (scaler_ && !area_ && sample.scaled && sample.scaled->size() == frameSize_)
        image = std::move(sample.scaled);
    else if (scaler_)
        image = scaler_->scaled(pixels, area_, settings_.maxFrameDimension);
    if (!image) image = CaptureTimeline::image(pixels);
    if (!image) return;

    double time = 0;
    // A time that the timeline refuses drops the picture before any event about it goes out.
    try {
        time = timeline_.time(sample.presentationTime, 0);
    } catch (const std::invalid_argument&) {
        return;
    }

    // A changed area is announced before the first frame cut to it.
    if (area_ != reportedArea_) {
        reportedArea_ = area_;
        yield(CaptureEvent{CaptureEvent::VideoArea{area_}});
    }
    if (fullFrames_) {
        std::optional<Image> full;
        if (scaler_) full = scaler_->copied(pixels, area_);
        // Stored under the same time as the frame, and before the event below, which moves the
        // image out.
        fullFrames_->put(full ? std::move(*full) : *image, time);
    }
    yield(CaptureEvent{CaptureEvent::Frame{CapturedFrame{std::move(*image), time}}});
}

std::optional<Image> CaptureSession::snapshot(const CaptureContent& content, std::int64_t maxDimension,
                                              double timeout, std::stop_token token)
{
    return snapshot(content, maxDimension, timeout, std::move(token), systemStreams(), systemSleep);
}

// An exception from start reaches the caller before the timer exists. After that the session is
// stopped on the way out, and the result is none when no frame came in time.
std::optional<Image> CaptureSession::snapshot(const CaptureContent& content, std::int64_t maxDimension,
                                              double timeout, std::stop_token token,
                                              const CaptureStreamFactory& makeStream, const Sleep& sleep)
{
    CaptureSession session(content, CaptureSettings(10, maxDimension, false, false, 16000, false, false), makeStream);
    session.start(token);

    // Reading ends with the first frame, the end of the events, the caller's stop or the time-out.
    std::stop_source reading;
    // If the caller's token is already stopped, the callback runs right here, before any reading.
    std::stop_callback callerStopped(token, [&] { reading.request_stop(); });
    std::jthread timer([&](std::stop_token timerToken) {
        try {
            sleep(timeout, timerToken);
        } catch (...) {
        }
        reading.request_stop();
    });
    std::optional<Image> picture;
    try {
        while (auto event = session.events().receive(reading.get_token())) {
            if (auto frame = event->as<CaptureEvent::Frame>()) {
                picture = frame->frame.image;
                break;
            }
        }
    } catch (const Cancelled&) {
    }
    // Asks the sleep to end early, so that the join need not last for the whole time-out.
    timer.request_stop();
    timer.join();
    session.stop();
    return picture;
}

CaptureStreamFactory CaptureSession::systemStreams()
{
    return [](const CaptureContent& content, const CaptureStreamConfiguration& configuration,
              CaptureStreamDelegate& delegate) -> std::unique_ptr<CaptureStream> {
        return std::make_unique<SystemCaptureStream>(content, configuration, delegate);
    };
}

} // namespace BrevitorKit
