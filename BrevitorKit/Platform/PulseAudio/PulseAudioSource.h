#pragma once

#include "BrevitorKit/Capture/CaptureSample.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace BrevitorKit {

// Records sound from the sound server (PulseAudio, or PipeWire serving its protocol) on its
// threaded main loop: one record stream a device, mono 32-bit float at the asked rate, in
// fragments of about 100 ms. Each buffer is stamped on CLOCK_MONOTONIC, at its read time less
// its length and the stream's latency, so that it shares the pictures' clock.
//
// A monitor has no way to leave out the sound of one process; Glanceway plays nothing while
// it records, so the content's sound is the whole monitor.
class PulseAudioSource {
public:
    using Deliver = std::function<void(CaptureSample)>;            // on the sound server's thread
    using Stopped = std::function<void(const std::string& reason)>; // the server ended the sound

    // The server address as libpulse takes it; empty means the default server.
    PulseAudioSource(std::string server, std::int64_t sampleRate, Stopped stopped);
    ~PulseAudioSource();
    PulseAudioSource(const PulseAudioSource&) = delete;
    PulseAudioSource& operator=(const PulseAudioSource&) = delete;

    // A stream of that device ("@DEFAULT_MONITOR@", "@DEFAULT_SOURCE@" or a source's name);
    // the microphone's failures are told apart from the content's sound.
    void addStream(bool microphone, std::string device, Deliver deliver);

    // Connects and starts every stream. Throws CaptureError: soundWouldNotStart, or
    // microphoneWouldNotStart when it is the microphone's stream that fails.
    void start(std::stop_token token);
    // Ends every stream; nothing is delivered once it returns. Not on the server's thread.
    void stop();

    struct Stream;

private:
    void fail(const std::string& reason);

    const std::string server_;
    const std::int64_t sampleRate_;
    Stopped stopped_;
    std::vector<std::unique_ptr<Stream>> streams_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> reported_{false};

    friend struct PulseAudioCallbacks;
};

} // namespace BrevitorKit
