#pragma once

#include "BrevitorKit/Capture/CaptureQuality.h"
#include "BrevitorKit/Capture/FrameFunnelSettings.h"
#include "BrevitorKit/Capture/PictureModerating.h"
#include "BrevitorKit/Capture/VisualTimeline.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/SpeechTranscribing.h"
#include "BrevitorKit/Input/Transcript.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace BrevitorKit {

// What inspecting learns about a media file.
struct MediaSource {
    std::string name; // the file's last path component
    double duration = 0; // seconds; 0 when the file reports none that is finite
    bool hasVideo = false;
    bool hasSound = false;

    bool operator==(const MediaSource&) const = default;
};

// What reading a media file gives a file summary.
struct MediaReading {
    // Absent when the file has no sound or transcription produced nothing.
    std::optional<Transcript> transcript;
    // A cloud transcriber was given and a transcript is present.
    bool transcribedInCloud = false;
    // Present only when the frames were sampled (standard quality, a video track).
    std::optional<VisualTimeline> visual;
};

// Reads a video or audio file into a transcript and, for a video at standard quality, the
// visual timeline a screen recording would give: the sound goes to a transcriber while the
// frames sampled once a second go through the frame pipeline, both at once.
class MediaFileReader {
public:
    using Progress = std::function<void(double fraction)>;

    // The cloud transcriber's pieces for whole files.
    static constexpr CloudTranscriber::Settings cloudSettings {600, 840, 0.01f};
    // The frames sampled for the pipeline.
    static constexpr double frameStep = 1;
    static constexpr std::int64_t frameDimension = 1024;

    MediaFileReader() = delete;

    // Name, duration and tracks of the file. Throws InputError::unreadableMedia for a file
    // that can't be opened or played or has no track, InputError::protectedMedia for
    // protected content (checked before the tracks), Cancelled once the token stops.
    static MediaSource inspect(const std::filesystem::path& url, std::stop_token token = {});

    // Inspects the file, then transcribes its sound (through `cloud` when given, filling its
    // failed pieces on the device; else wholly on the device) while the seeing half feeds
    // the frames of a standard-quality video to a frame pipeline made under framesParent
    // and rewrites the kept pictures at full size. `progress` gets fractions 0 ... 1 that
    // never fall, from any thread. Throws std::filesystem::filesystem_error, before anything
    // starts, for a framesParent that is missing, a link, another user's or open to others;
    // the errors of inspect; the pipeline's creation error (the hearing half then stops at
    // once), even when the token stopped too; else Cancelled once the token stops, with the
    // timeline's folders deleted. The cloud transcriber is left finished or cancelled.
    static MediaReading read(const std::filesystem::path& url, CaptureQuality quality,
        std::shared_ptr<CloudTranscriber> cloud, SpeechTranscribing& onDevice,
        const std::filesystem::path& framesParent, bool keepsPictures, std::shared_ptr<PictureModerating> confirm,
        std::optional<FrameFunnelSettings> funnel, const Progress& progress, std::stop_token token = {});

private:
    class ProgressTracker;
};

} // namespace BrevitorKit
