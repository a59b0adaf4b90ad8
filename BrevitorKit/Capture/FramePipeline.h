#pragma once

#include "BrevitorKit/Capture/CapturedFrame.h"
#include "BrevitorKit/Capture/FrameConfirmer.h"
#include "BrevitorKit/Capture/FrameDecision.h"
#include "BrevitorKit/Capture/FrameFunnelSettings.h"
#include "BrevitorKit/Capture/FullFrames.h"
#include "BrevitorKit/Capture/PictureModerating.h"
#include "BrevitorKit/Capture/VisualTimeline.h"
#include "BrevitorKit/Concurrency/Channel.h"
#include "BrevitorKit/Platform/Process/ThermalState.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace BrevitorKit {

// What the pipeline needs of the frame funnel; the real one by default, a scripted one in tests.
class FrameAnalysing {
public:
    virtual ~FrameAnalysing() = default;
    virtual std::vector<FrameDecision> add(const Image& picture, double time, std::stop_token token) = 0;
    virtual std::vector<FrameDecision> finish() = 0;
    virtual std::optional<double> lastChange() const = 0;
};

// Turns the frames of one recording or media file into a visual timeline: the funnel's
// moments, a JPEG file per moment to describe and full-quality pictures of screens that
// stayed for at least 4 s. The analysis runs on a thread of its own at a lower priority and
// never holds up the capture: only the newest waiting frame is kept, and while the machine
// runs hot every other frame is dropped unanalysed.
class FramePipeline {
public:
    static constexpr std::string_view folderPrefix = "Brevitor-frames-";
    static constexpr double pictureSeconds = 4;

    using FunnelMaker = std::function<std::unique_ptr<FrameAnalysing>(const FrameFunnelSettings&)>;

    // The parts tests replace.
    struct Seams {
        FunnelMaker funnel; // the real FrameFunnel when empty
        FrameConfirmer::JPEGEncoder jpeg; // the funnel's encoder when empty
    };

    // Makes the frame folder (and the pictures folder when pictures are kept) inside parent
    // and starts the analysis. Throws std::filesystem::filesystem_error when a folder cannot
    // be made; nothing is started and nothing is left behind. The callbacks are called from
    // the analysis thread or a moderation check's thread.
    FramePipeline(FrameFunnelSettings settings, const std::filesystem::path& parent,
        ThermalStateSource thermalState = systemThermalState(), std::shared_ptr<PictureModerating> confirm = nullptr,
        std::function<void(double)> onExplicit = {}, std::function<void(double)> onChange = {},
        bool keepsPictures = true, std::shared_ptr<const FullFrames> fullFrames = nullptr, Seams seams = {});
    // Without finish(): the input ends, the analysis stops and is awaited (no frame is
    // analysed afterwards), and the folders stay for their owner.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Offers a frame; never waits. Callable from any thread.
    void submit(CapturedFrame frame);
    // Offers a frame and waits until the analysis has handled one more frame, has ended, or
    // the token stops (then Cancelled). Returns at once after finish().
    void submitAndWait(CapturedFrame frame, std::stop_token token = {});
    // Ends the input, waits for the analysis and the moderation check in flight and returns
    // the timeline. A second call returns the first call's timeline and touches no file.
    VisualTimeline finish(std::optional<double> end = std::nullopt);

    const std::filesystem::path& folder() const { return folder_; }
    const std::optional<std::filesystem::path>& picturesFolder() const { return picturesFolder_; }

    // Frames the analysis has handled (analysed or dropped under heat).
    std::int64_t handledCount() const;

    // The screen pictures of found (time, seconds, file) entries that match a final decision,
    // with the text rule of the settings; files of unmatched entries are deleted.
    static std::vector<ScreenPicture> pictures(
        const std::vector<std::tuple<double, double, std::filesystem::path>>& found,
        const std::vector<FrameDecision>& decisions, const FrameFunnelSettings& settings);

    // Clears the frame folders left by ended processes (see FrameFolders::removeLeftovers).
    static void removeLeftovers(const std::filesystem::path& directory);

    // "%08.2f.jpg" of the seconds, with a point whatever the locale.
    static std::string fileName(double seconds);

private:
    struct Counters {
        mutable std::mutex lock;
        std::condition_variable_any handled;
        std::int64_t offeredCount = 0;
        std::int64_t droppedCount = 0;
        std::int64_t handledCount = 0;
        bool ended = false;
    };

    struct Pictures {
        std::mutex lock;
        std::vector<std::tuple<double, double, std::filesystem::path>> found;
        double last = 0;
        std::optional<double> end;
    };

    struct OpenPicture {
        double time = 0;
        std::optional<Image> full;
        Image frame;
    };

    void consume(std::stop_token token);
    void keep(FrameDecision decision, std::vector<FrameDecision>& finals) const;
    void close(OpenPicture& picture, double t);

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> picturesFolder_;
    Channel<CapturedFrame> input_ {1, Channel<CapturedFrame>::WhenFull::dropOldest};
    Counters counters_;
    Pictures pictures_;
    FrameFunnelSettings settings_;
    std::unique_ptr<FrameConfirmer> confirmer_;
    ThermalStateSource thermalState_;
    std::function<void(double)> onChange_;
    std::shared_ptr<const FullFrames> fullFrames_;
    std::unique_ptr<FrameAnalysing> funnel_;
    FrameConfirmer::JPEGEncoder jpeg_;

    std::mutex finishing_;
    std::optional<VisualTimeline> finished_;
    std::vector<FrameDecision> finals_; // the analysis's result, read once it has ended
    std::jthread consumer_; // last: started once everything above is set
};

} // namespace BrevitorKit
