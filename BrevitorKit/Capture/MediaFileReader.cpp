#include "BrevitorKit/Capture/MediaFileReader.h"

#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/FrameFunnel.h"
#include "BrevitorKit/Capture/FramePipeline.h"
#include "BrevitorKit/Capture/VideoFrames.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Input/PCMFormat.h"
#include "BrevitorKit/Platform/Media/MediaAsset.h"
#include "BrevitorKit/Platform/Media/MediaError.h"
#include "BrevitorKit/Platform/Media/VideoImageGenerator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <variant>

namespace fs = std::filesystem;

namespace BrevitorKit {

// How far each running half has got through the file, reported as the smaller of the two.
// Reports never fall: they leave one at a time, outside the lock, on the thread of a half
// that moved, each carrying the newest fraction.
class MediaFileReader::ProgressTracker {
public:
    enum class Half { hearing, seeing };

    ProgressTracker(double total, const Progress& report)
        : total_(total)
        , report_(report)
    {
    }

    // Enters a half at 0 without a report. Every half that will run enters before either
    // reports, so that a late one can't pull the fraction back.
    void start(Half half)
    {
        std::lock_guard guard(lock_);
        done_.try_emplace(half, 0.0);
    }

    void update(Half half, double seconds)
    {
        std::unique_lock guard(lock_);
        double& position = done_.try_emplace(half, 0.0).first->second;
        position = std::max(position, seconds);
        double fraction = 1;
        if (total_ > 0) {
            double least = std::numeric_limits<double>::infinity();
            for (const auto& [each, at] : done_)
                least = std::min(least, at);
            fraction = std::min(least / total_, 1.0);
        }
        newest_ = std::max(newest_, fraction);
        if (reporting_) {
            again_ = true;
            return;
        }
        reporting_ = true;
        do {
            again_ = false;
            const double value = newest_;
            guard.unlock();
            if (report_) report_(value);
            guard.lock();
        } while (again_);
        reporting_ = false;
    }

private:
    const double total_;
    const Progress& report_;
    std::mutex lock_;
    std::map<Half, double> done_;
    double newest_ = 0;
    bool reporting_ = false;
    bool again_ = false;
};

namespace {

constexpr double grabTolerance = 0.2;
constexpr double pictureQuality = 0.8;

[[noreturn]] void refuse(const char* what, const fs::path& path, int code)
{
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

// Frame folders hold what was on the user's screen: their parent must be the user's own
// folder, closed to everyone else, and not a link that could lead elsewhere.
void checkFramesParent(const fs::path& parent)
{
    struct stat status { };
    if (::lstat(parent.c_str(), &status) != 0) refuse("cannot read the frames parent", parent, errno);
    if (S_ISLNK(status.st_mode)) refuse("the frames parent is a link", parent, ELOOP);
    if (!S_ISDIR(status.st_mode)) refuse("the frames parent is not a folder", parent, ENOTDIR);
    if (status.st_uid != ::geteuid()) refuse("the frames parent belongs to another user", parent, EPERM);
    if ((status.st_mode & 077) != 0) refuse("the frames parent is open to others", parent, EACCES);
}

double onTimescale(double seconds) { return static_cast<double>(std::llround(seconds * 600)) / 600; }

// Writes next to the file, then renames over it, so that a failed write leaves it whole.
void replaceFile(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    const fs::path written = file.parent_path() / ("." + file.filename().string() + ".new");
    if (!FrameFolders::writePrivateFile(written, bytes)) return;
    std::error_code failed;
    fs::rename(written, file, failed);
    if (failed) fs::remove(written, failed);
}

// Where a half has got to, in seconds of the file.
using Advance = std::function<void(double seconds)>;

// The whole file on the device. Never fails.
std::optional<Transcript> hearOnDevice(
    const fs::path& url, SpeechTranscribing& onDevice, double total, const Advance& advance, std::stop_token halt)
{
    try {
        Transcript heard = onDevice.transcribe(
            url, std::nullopt, std::nullopt,
            [&advance](const TranscriptionProgress& event) {
                if (const auto* transcribing = std::get_if<TranscriptionProgress::Transcribing>(&event.kind))
                    advance(transcribing->done);
            },
            halt);
        advance(total);
        if (heard.segments.empty()) return std::nullopt;
        return heard;
    } catch (...) {
        // No transcript, or a stop: either way nothing to keep.
    }
    advance(total);
    return std::nullopt;
}

// The sound through the cloud, its failed pieces filled on the device. Never fails.
std::optional<Transcript> hearInCloud(const fs::path& url, CloudTranscriber& cloud, SpeechTranscribing& onDevice,
    double total, const Advance& advance, std::stop_token halt)
{
    auto chunks = AudioExtractor::chunks(url, PCMFormat::speech()).makeAsyncIterator();
    try {
        while (true) {
            throwIfCancelled(halt);
            auto chunk = chunks.next(halt);
            if (!chunk) break;
            // A file decodes far faster than pieces upload: only a few wait at a time.
            cloud.waitForRoom(halt);
            cloud.append(*chunk);
            advance(chunk->startTime() + chunk->duration());
        }
    } catch (...) {
        // Sound that can't be read any further ends where it stopped; what was read is
        // still transcribed.
    }
    if (halt.stop_requested()) {
        cloud.cancel();
        advance(total);
        return std::nullopt;
    }
    const CloudTranscriber::Filling filling = [&url, &onDevice](TimeRange range, std::stop_token fillStop) {
        try {
            return onDevice
                .transcribe(
                    url, std::nullopt, range, [](const TranscriptionProgress&) {}, fillStop)
                .segments;
        } catch (...) {
            return std::vector<Transcript::Segment> {};
        }
    };
    Transcript merged = cloud.finish(std::nullopt, filling, halt);
    advance(total);
    if (merged.segments.empty()) return std::nullopt;
    return merged;
}

struct Seeing {
    const fs::path& url;
    CaptureQuality quality;
    const fs::path& framesParent;
    bool keepsPictures;
    const std::shared_ptr<PictureModerating>& confirm;
    const std::optional<FrameFunnelSettings>& funnel;
    double total;
};

// Writes the kept pictures again from the file at its full size; a picture that can't be
// made again stays as the pipeline wrote it.
void grabAgain(const fs::path& url, const VisualTimeline& timeline, std::stop_token halt)
{
    if (timeline.pictures.empty() || halt.stop_requested()) return;
    try {
        VideoImageGenerator generator(url, {std::nullopt, grabTolerance, grabTolerance});
        for (const auto& picture : timeline.pictures) {
            if (halt.stop_requested()) return;
            auto grabbed = generator.image(onTimescale(picture.time), halt);
            if (!grabbed.image) continue;
            const auto jpeg
                = FrameFunnel::jpeg(*grabbed.image, std::numeric_limits<std::int64_t>::max(), pictureQuality);
            if (jpeg) replaceFile(picture.url, *jpeg);
        }
    } catch (...) {
        // The file can no longer be read as video.
    }
}

// GCC 12 takes the copies of one stop token in a loop for a use of freed memory.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

// The frames through the pipeline. Fails only when the pipeline can't be made.
VisualTimeline see(const Seeing& seeing, const Advance& advance, const std::stop_token& halt)
{
    const FrameFunnelSettings settings
        = seeing.funnel ? *seeing.funnel : FrameFunnelSettings::forQuality(seeing.quality);
    FramePipeline pipeline(
        settings, seeing.framesParent, systemThermalState(), seeing.confirm, {}, {}, seeing.keepsPictures, nullptr);
    try {
        auto frames = VideoFrames::sample(seeing.url, MediaFileReader::frameStep, MediaFileReader::frameDimension);
        while (!halt.stop_requested()) {
            auto frame = frames.next(halt);
            if (!frame) break;
            const double time = frame->time;
            // Each frame is handled before the next, so the pipeline drops none of a file.
            pipeline.submitAndWait(std::move(*frame), halt);
            advance(time);
        }
    } catch (...) {
        // No video to sample, a failed stream or a stop: the timeline covers what arrived.
    }
    VisualTimeline timeline = pipeline.finish(seeing.total);
    grabAgain(seeing.url, timeline, halt);
    advance(seeing.total);
    return timeline;
}

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
} // namespace

MediaSource MediaFileReader::inspect(const fs::path& url, std::stop_token token)
{
    throwIfCancelled(token);
    const std::string name = fileName(url.string());
    MediaAsset asset(url);
    MediaAsset::Flags flags;
    double duration = 0;
    try {
        flags = asset.loadFlags();
        duration = asset.loadDuration();
    } catch (const MediaError&) {
        throw InputError::unreadableMedia(name);
    }
    if (flags.hasProtectedContent) throw InputError::protectedMedia(name);
    std::int64_t videoTracks = 0;
    std::size_t soundTracks = 0;
    try {
        videoTracks = asset.loadVideoTrackCount();
    } catch (const MediaError&) {
    }
    try {
        soundTracks = asset.loadAudioTracks().size();
    } catch (const MediaError&) {
    }
    if (!flags.playable || (videoTracks == 0 && soundTracks == 0)) throw InputError::unreadableMedia(name);
    throwIfCancelled(token);
    return {name, std::isfinite(duration) ? duration : 0, videoTracks > 0, soundTracks > 0};
}

MediaReading MediaFileReader::read(const fs::path& url, CaptureQuality quality, std::shared_ptr<CloudTranscriber> cloud,
    SpeechTranscribing& onDevice, const fs::path& framesParent, bool keepsPictures,
    std::shared_ptr<PictureModerating> confirm, std::optional<FrameFunnelSettings> funnel, const Progress& progress,
    std::stop_token token)
{
    using Half = ProgressTracker::Half;
    checkFramesParent(framesParent);
    const MediaSource source = inspect(url, token);
    const double total = source.duration;
    ProgressTracker tracker(total, progress);
    const bool hears = source.hasSound;
    const bool sees = quality == CaptureQuality::standard && source.hasVideo;
    if (hears) tracker.start(Half::hearing);
    if (sees) tracker.start(Half::seeing);
    const Advance heard = [&tracker](double seconds) { tracker.update(Half::hearing, seconds); };
    const Advance seen = [&tracker](double seconds) { tracker.update(Half::seeing, seconds); };

    // One stop for both halves: the caller's, or the seeing half failing.
    std::stop_source stop;
    const std::stop_callback linked(token, [&stop] { stop.request_stop(); });
    const Seeing seeing {url, quality, framesParent, keepsPictures, confirm, funnel, total};

    std::optional<VisualTimeline> visual;
    std::exception_ptr seeingFailed;
    std::optional<Transcript> transcript;
    {
        std::jthread seer;
        if (sees) {
            seer = std::jthread([&] {
                try {
                    visual = see(seeing, seen, stop.get_token());
                } catch (...) {
                    seeingFailed = std::current_exception();
                    // Nothing the hearing half makes would be kept: it stops now.
                    stop.request_stop();
                }
            });
        }
        if (hears) {
            try {
                transcript = cloud ? hearInCloud(url, *cloud, onDevice, total, heard, stop.get_token())
                                   : hearOnDevice(url, onDevice, total, heard, stop.get_token());
            } catch (...) {
                stop.request_stop();
                throw;
            }
        } else if (cloud) {
            cloud->cancel();
        }
    }

    // A pipeline that could not be made is told even when a stop came meanwhile.
    if (seeingFailed) std::rethrow_exception(seeingFailed);
    if (token.stop_requested()) {
        if (visual) {
            visual->deleteFrames();
            visual->deletePictures();
        }
        throw Cancelled();
    }
    MediaReading reading;
    reading.transcribedInCloud = cloud != nullptr && transcript.has_value();
    reading.transcript = std::move(transcript);
    reading.visual = std::move(visual);
    return reading;
}

} // namespace BrevitorKit
