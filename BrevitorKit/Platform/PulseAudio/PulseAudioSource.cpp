/*
 * Records mono float sound from a PulseAudio server and delivers it as time-stamped samples.
 * addStream only notes what to record; start connects the context and then each stream, waiting
 * until each is ready. From then on PulseAudio's loop thread runs the callbacks, which deliver
 * sound and report the first failure. running_ divides the phases: while it is false, state
 * changes merely wake start and sound is discarded. stop undoes start, and also cleans up when
 * start fails partway.
 */
#include "BrevitorKit/Platform/PulseAudio/PulseAudioSource.h"

#include "BrevitorKit/Capture/CaptureError.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <ctime>

namespace BrevitorKit {

namespace {

using Code = CaptureError::Code;

std::int64_t monotonicNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

// The callbacks get this object's address as their data, so it must stay put until stop has
// cleared them. `stream` is null except between start and stop.
struct PulseAudioSource::Stream {
    PulseAudioSource* owner = nullptr;
    bool microphone = false;
    std::string device;
    Deliver deliver;
    pa_stream* stream = nullptr;
    pa_sample_spec spec{};
};

// These run on the loop's thread with its lock held. Handlers called from here must not stop or
// destroy the source, since PulseAudio forbids locking or stopping the loop from its own thread.
struct PulseAudioCallbacks {
    static void contextState(pa_context* context, void* data)
    {
        auto* source = static_cast<PulseAudioSource*>(data);
        const auto state = pa_context_get_state(context);
        // Before running_ is set, start itself sees the bad state and throws, so the same failure
        // is not reported twice.
        if (!PA_CONTEXT_IS_GOOD(state) && source->running_) source->fail("The sound server went away.");
        pa_threaded_mainloop_signal(source->loop_, 0);
    }

    static void streamState(pa_stream* stream, void* data)
    {
        auto* s = static_cast<PulseAudioSource::Stream*>(data);
        const auto state = pa_stream_get_state(stream);
        if (!PA_STREAM_IS_GOOD(state) && s->owner->running_)
            s->owner->fail(s->microphone ? "Recording the microphone stopped." : "Recording the sound stopped.");
        pa_threaded_mainloop_signal(s->owner->loop_, 0);
    }

    static void read(pa_stream* stream, std::size_t, void* data)
    {
        auto* s = static_cast<PulseAudioSource::Stream*>(data);
        const auto readAt = monotonicNanoseconds();
        std::vector<float> samples;
        for (;;) {
            const void* bytes = nullptr;
            std::size_t length = 0;
            // A length of 0 means the buffer is empty; a null pointer with a length is a hole.
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) break;
            // A hole carries no sound: the clock places what follows.
            if (bytes) {
                const auto* floats = static_cast<const float*>(bytes);
                samples.insert(samples.end(), floats, floats + length / sizeof(float));
            }
            // Holes must be dropped too, or the next peek would return the same one again.
            pa_stream_drop(stream);
        }
        if (samples.empty() || !s->owner->running_) return;
        pa_usec_t latency = 0;
        int negative = 0;
        // An unknown or negative latency counts as none.
        if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative) latency = 0;
        const auto length = std::int64_t(samples.size()) * 1'000'000'000 / std::int64_t(s->spec.rate);
        CaptureSample sample;
        sample.isValid = true;
        // The time of the first sample: 4800 samples at 48000 Hz last 100 ms, so with 20 ms of
        // latency a read at 5 s is stamped 4.88 s.
        sample.presentationTime = {readAt - length - std::int64_t(latency) * 1000, 1'000'000'000};
        sample.sound = CaptureSample::Sound{PCMFormat{double(s->spec.rate), 1, PCMFormat::Sample::float32},
                                            std::move(samples)};
        s->deliver(std::move(sample));
    }
};

PulseAudioSource::PulseAudioSource(std::string server, std::int64_t sampleRate, Stopped stopped)
    : server_(std::move(server)), sampleRate_(sampleRate), stopped_(std::move(stopped))
{
}

PulseAudioSource::~PulseAudioSource()
{
    // The loop's thread holds pointers to this object and its streams, so it must be gone before
    // the members are.
    stop();
}

void PulseAudioSource::addStream(bool microphone, std::string device, Deliver deliver)
{
    auto stream = std::make_unique<Stream>();
    stream->owner = this;
    stream->microphone = microphone;
    stream->device = std::move(device);
    stream->deliver = std::move(deliver);
    streams_.push_back(std::move(stream));
}

void PulseAudioSource::fail(const std::string& reason)
{
    // Losing the server can break the context and the streams together; the exchange lets only the
    // first report through.
    if (!reported_.exchange(true) && stopped_) stopped_(reason);
}

void PulseAudioSource::start(std::stop_token)
{
    if (loop_ || streams_.empty()) return;
    const auto firstCode = streams_.front()->microphone ? Code::microphoneWouldNotStart : Code::soundWouldNotStart;
    // Call this without the loop's lock: stop takes it and then waits for the loop's thread, which
    // needs the lock to finish. Error texts must be built beforehand, as stop releases the
    // context.
    auto failed = [&](Code code, const std::string& reason) {
        stop();
        return CaptureError(code, reason);
    };

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.channels = 1;
    // A rate out of range becomes 0, which the validity check refuses, so nothing is narrowed
    // silently.
    spec.rate = sampleRate_ > 0 && sampleRate_ <= PA_RATE_MAX ? std::uint32_t(sampleRate_) : 0;
    if (!pa_sample_spec_valid(&spec)) throw CaptureError(firstCode, "The sample rate cannot be recorded.");

    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw CaptureError(firstCode, "The sound server's loop could not be made.");
    pa_threaded_mainloop_set_name(loop_, "Sound capture");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Glanceway");
    if (!context_) throw failed(firstCode, "No sound server connection could be made.");
    pa_context_set_state_callback(context_, &PulseAudioCallbacks::contextState, this);
    // An empty name is passed as null, which leaves the choice of server to the library.
    // NOAUTOSPAWN makes a missing server an error instead of launching one.
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        throw failed(firstCode, std::string("No sound server could be reached: ") + pa_strerror(pa_context_errno(context_)));
    if (pa_threaded_mainloop_start(loop_) < 0) throw failed(firstCode, "The sound server's loop would not start.");

    // The loop's thread is running now, so the context and streams may be touched only under this
    // lock.
    pa_threaded_mainloop_lock(loop_);
    for (;;) {
        const auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const std::string reason = std::string("No sound server could be reached: ")
                + pa_strerror(pa_context_errno(context_));
            pa_threaded_mainloop_unlock(loop_);
            throw failed(firstCode, reason);
        }
        // Gives up the lock while waiting and takes it back on a signal. Each state change
        // signals, so the state is checked again every time.
        pa_threaded_mainloop_wait(loop_);
    }
    for (auto& s : streams_) {
        const auto code = s->microphone ? Code::microphoneWouldNotStart : Code::soundWouldNotStart;
        s->spec = spec;
        s->stream = pa_stream_new(context_, s->microphone ? "Microphone" : "Sound", &spec, nullptr);
        if (!s->stream) {
            pa_threaded_mainloop_unlock(loop_);
            throw failed(code, "No record stream could be made.");
        }
        pa_stream_set_state_callback(s->stream, &PulseAudioCallbacks::streamState, s.get());
        pa_stream_set_read_callback(s->stream, &PulseAudioCallbacks::read, s.get());
        pa_buffer_attr attributes{};
        // The value -1 leaves a setting to the server.
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = attributes.prebuf = attributes.minreq = std::uint32_t(-1);
        // Asks for pieces of about 100 ms: at 48000 Hz, 4800 floats or 19200 bytes.
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(100'000, &spec));
        // Automatic timing updates supply the data that the latency query in the read callback
        // relies on.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(s->stream, s->device.c_str(), &attributes, flags) < 0) {
            const std::string reason = pa_strerror(pa_context_errno(context_));
            pa_threaded_mainloop_unlock(loop_);
            throw failed(code, "The record stream would not start: " + reason);
        }
        for (;;) {
            const auto state = pa_stream_get_state(s->stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                const std::string reason = pa_strerror(pa_context_errno(context_));
                pa_threaded_mainloop_unlock(loop_);
                throw failed(code, "The record stream would not start: " + reason);
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }
    // Set before the lock is released, so no callback can run between the last readiness check and
    // this.
    running_ = true;
    pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioSource::stop()
{
    // Makes a second stop harmless, such as the destructor's after an explicit one.
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    running_ = false;
    for (auto& s : streams_) {
        if (!s->stream) continue;
        // Cleared before disconnecting, so that the state change this causes does not call back
        // into a stream being torn down.
        pa_stream_set_state_callback(s->stream, nullptr, nullptr);
        pa_stream_set_read_callback(s->stream, nullptr, nullptr);
        pa_stream_disconnect(s->stream);
        pa_stream_unref(s->stream);
        s->stream = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // Released before stopping, because the loop's thread needs the lock to end and the stop waits
    // for that thread.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    // Marks the source as stopped; streams_ keeps its entries, so start can connect them again.
    loop_ = nullptr;
}

} // namespace BrevitorKit
