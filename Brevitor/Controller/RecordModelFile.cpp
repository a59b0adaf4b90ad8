#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Controller/FailureDescription.h"
#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Platform/Media/VideoImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// Where the preview of a video is taken from, in seconds.
constexpr double thumbnailTime = 1;

// The phases in which a source may be chosen, so an inspection's answer may still count.
bool choosesSource(Phase phase) { return phase == Phase::choosing || phase == Phase::ready || phase == Phase::done; }

} // namespace

void RecordModel::open(const std::filesystem::path& file)
{
    if (isWorking(phase_)) return;
    tasks_->spawn("Inspecting", [this, file](std::stop_token token) {
        std::optional<MediaSource> source;
        std::string failure;
        try {
            source = MediaFileReader::inspect(file, token);
        } catch (...) {
            if (isCancellation(std::current_exception(), token)) return;
            failure = describeFailure(std::current_exception());
        }

        // The inspection can take long: a recording or a reading begun meanwhile keeps its
        // source, phase and notice.
        const bool wantsThumbnail = MainThread::call(
            this,
            [&] {
                if (token.stop_requested() || !choosesSource(phase_)) return false;
                if (!source) {
                    setNotice(Notice::failed(failure));
                    return false;
                }
                leaveResult();
                setFilter(nullptr);
                setFile(File {file, *source});
                setSourceName(source->name);
                setNotice(std::nullopt);
                setTranscript(std::nullopt);
                setPreview(std::nullopt);
                setQuality(source->hasVideo ? CaptureQuality::standard : CaptureQuality::soundOnly);
                setPhase(Phase::ready);
                return source->hasVideo;
            },
            token);
        if (!wantsThumbnail) return;

        auto picture = thumbnail(file, token);
        if (!picture) return;
        MainThread::call(
            this,
            [&] {
                if (phase_ == Phase::ready && file_ && file_->url == file && file_->source == *source)
                    setPreview(std::move(picture));
            },
            token);
    });
}

std::optional<Image> RecordModel::thumbnail(const std::filesystem::path& url, std::stop_token token)
{
    try {
        VideoImageGenerator::Options options;
        options.maxDimension = thumbnailDimension;
        // The picture nearest to the time, however far: a video that starts late still shows.
        options.toleranceBefore = std::numeric_limits<double>::infinity();
        options.toleranceAfter = std::numeric_limits<double>::infinity();
        VideoImageGenerator generator(url, options);
        return generator.image(thumbnailTime, token).image;
    } catch (...) {
        return std::nullopt;
    }
}

void RecordModel::read(const std::filesystem::path& url, const MediaSource& source)
{
    leaveResult();
    stats_.reset();
    discardFrames();
    setNotice(std::nullopt);

    setFileProgress(0);
    setBanked(source.duration);
    setResumedAt(std::nullopt);

    setPhase(Phase::finishing);
    startFinishing(source.hasVideo && quality_ == CaptureQuality::standard);

    // The server transcriber of a file belongs to its reading alone: `cloud` is a recording's.
    FileReading reading {url, source, quality_, keepsPictures(),
        makeCloudTranscriber ? makeCloudTranscriber(MediaFileReader::cloudSettings) : nullptr,
        makePictureModerator ? makePictureModerator() : nullptr};
    setFileTask(
        Task("Reading", [this, reading = std::move(reading)](std::stop_token token) { readFile(reading, token); }));
}

void RecordModel::readFile(const FileReading& reading, std::stop_token token)
{
    // The timeline read, until the model holds it: a reading cancelled before then deletes its
    // folders itself.
    std::optional<VisualTimeline> timeline;
    try {
        PocketSphinxTranscriber onDevice;
        // The pictures go to folders of the user's own, never to the shared temporary directory.
        auto read = MediaFileReader::read(reading.url, reading.quality, reading.cloud, onDevice,
            FrameFolders::privateFolder(), reading.keepsPictures, reading.moderator, std::nullopt, progressOf(token),
            token);
        timeline = std::move(read.visual);
        throwIfCancelled(token);

        const bool stored = MainThread::call(
            this,
            [&] {
                if (token.stop_requested()) return false;
                setTranscript(std::move(read.transcript));
                setTranscribedInCloud(read.transcribedInCloud);
                if (timeline) stats_.seen(*timeline);
                setVisual(std::exchange(timeline, std::nullopt));
                return true;
            },
            token);
        if (!stored) throw Cancelled();

        noteMissingTranscript(reading.cloud ? reading.cloud->failedPieces() : 0, reading.source.hasSound, token);
        describeAndSummarize(token);
        throwIfCancelled(token);
        concludeResult(token);
        MainThread::call(
            this,
            [&] {
                // Cleared here, the task goes on to its end in the model's group.
                if (!token.stop_requested()) setFileTask(std::nullopt);
            },
            token);
    } catch (...) {
        const auto failure = std::current_exception();
        if (timeline) {
            timeline->deleteFrames();
            timeline->deletePictures();
        }
        // Phase, notice and the task are left to whoever cancelled it.
        if (isCancellation(failure, token)) return;
        const auto message = "Couldn't read " + reading.source.name + ": " + describeFailure(failure);
        try {
            MainThread::call(
                this,
                [&] {
                    if (token.stop_requested()) return;
                    setNotice(Notice::failed(message));
                    setPhase(Phase::ready);
                    setFileTask(std::nullopt);
                },
                token);
        } catch (const Cancelled&) {
        }
    }
}

MediaFileReader::Progress RecordModel::progressOf(std::stop_token reading)
{
    return [this, reading](double fraction) {
        if (std::isnan(fraction)) return;
        const double clamped = std::clamp(fraction, 0.0, 1.0);
        MainThread::post(this, [this, reading, clamped] {
            // A cancelled reading's late reports never reach the next one.
            if (reading.stop_requested()) return;
            setFileProgress(std::max(fileProgress_, clamped));
        });
    };
}

} // namespace Brevitor
