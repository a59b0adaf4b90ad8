#pragma once

#include "BrevitorKit/Capture/CaptureQuality.h"
#include "BrevitorKit/Capture/VisualTimeline.h"
#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/Clock.h"
#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"
#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Platform/Process/ProcessMetrics.h"
#include "BrevitorKit/Platform/Process/ThermalState.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brevitor {

// The counters of one recording or one media-file run, and what the recording cost the
// computer: the recording controller owns one for its whole life and resets it at every run.
// They drive the live notices, tell the finishing whether sound was heard, and end up in the
// capture report of problem reports. Lives on the GUI thread; every field has its own changed
// signal, sent only on a real change. Nothing of it is stored.
class CaptureStats : public QObject {
    Q_OBJECT

public:
    // The video area in use and the recording second it began.
    struct OpenVideoArea {
        BrevitorKit::Rect area; // unit square of the picture
        double since = 0;

        bool operator==(const OpenVideoArea&) const = default;
    };

    // Where the ticker and the report read the computer; the defaults are the real ones.
    struct Sources {
        std::function<BrevitorKit::ProcessMetrics()> metrics = [] { return BrevitorKit::ProcessMetrics::current(); };
        BrevitorKit::ThermalStateSource thermalState = BrevitorKit::systemThermalState();
        std::shared_ptr<const BrevitorKit::Clock> clock = BrevitorKit::systemClock();
        BrevitorKit::Sleep sleep = BrevitorKit::systemSleep;
        // Holds dmi/id/product_name.
        std::filesystem::path sysfsClassRoot = "/sys/class";
        // Holds etc/os-release and usr/lib/os-release.
        std::filesystem::path osReleaseRoot = "/";
        // The ICU locale of the report's date; empty: the user's.
        std::string locale;
        // The time zone of the report's date; empty: the system's.
        std::string timeZone;
    };

    explicit CaptureStats(QObject* parent = nullptr);
    explicit CaptureStats(Sources sources, QObject* parent = nullptr);
    // Stops the ticker and joins it.
    ~CaptureStats() override;

    std::int64_t frames() const { return frames_; }
    std::int64_t blackFrames() const { return blackFrames_; }
    double soundSeconds() const { return soundSeconds_; }
    double silentSoundSeconds() const { return silentSoundSeconds_; }
    double microphoneSeconds() const { return microphoneSeconds_; }
    double audibleSeconds() const { return audibleSeconds_; }
    double averageCPU() const { return averageCPU_; }
    double peakCPU() const { return peakCPU_; }
    double peakMemoryMB() const { return peakMemoryMB_; }
    BrevitorKit::ThermalState worstHeat() const { return worstHeat_; }
    std::int64_t phrases() const { return phrases_; }
    const std::string& frameSize() const { return frameSize_; }
    double videoAreaSeconds() const { return videoAreaSeconds_; }
    std::int64_t videoAreaChanges() const { return videoAreaChanges_; }
    double videoAreaShareSeconds() const { return videoAreaShareSeconds_; }
    const std::optional<OpenVideoArea>& openVideoArea() const { return openVideoArea_; }
    std::int64_t seenKept() const { return seenKept_; }
    std::int64_t seenDescribed() const { return seenDescribed_; }
    std::int64_t seenTextOnly() const { return seenTextOnly_; }
    std::int64_t seenDropped() const { return seenDropped_; }
    const std::vector<double>& samples() const { return samples_; }
    // Whether the ticker runs (its handle is held).
    bool isMeasuring() const { return ticker_.has_value(); }

    void setFrames(std::int64_t value);
    void setBlackFrames(std::int64_t value);
    void setSoundSeconds(double value);
    void setSilentSoundSeconds(double value);
    void setMicrophoneSeconds(double value);
    void setAudibleSeconds(double value);
    void setAverageCPU(double value);
    void setPeakCPU(double value);
    void setPeakMemoryMB(double value);
    void setWorstHeat(BrevitorKit::ThermalState value);
    void setPhrases(std::int64_t value);
    // Written once a recording's capture has started: width "×" height " px", or "no frames".
    void setFrameSize(std::string value);
    void setVideoAreaSeconds(double value);
    void setVideoAreaChanges(std::int64_t value);
    void setVideoAreaShareSeconds(double value);
    void setOpenVideoArea(std::optional<OpenVideoArea> value);
    void setSeenKept(std::int64_t value);
    void setSeenDescribed(std::int64_t value);
    void setSeenTextOnly(std::int64_t value);
    void setSeenDropped(std::int64_t value);
    void setSamples(std::vector<double> value);

    // Every number to 0, worstHeat to the thermal state now, frameSize, openVideoArea and
    // samples empty; the ticker runs on (its next sample starts a new average).
    void reset();

    // Starts (or restarts) the ticker: once a second it samples the process's processor time,
    // memory footprint and thermal state on its worker, and here appends the processor share
    // of that second to samples and raises averageCPU, peakCPU, peakMemoryMB and worstHeat.
    // A stop that interrupts its sleep still yields one last sample.
    void startedMeasuring();
    // Cancels the ticker and clears it, without waiting for it; its last sample still arrives.
    void stopMeasuring();

    // The video area now in use (none: the whole picture) from recording second `at`. Closing
    // an area books its span (never negative) and its share of the picture; the same area again
    // or none while none is open changes nothing.
    void videoArea(const std::optional<BrevitorKit::Rect>& area, double at);
    // One more frame; `black` counts it among the black ones.
    void frame(bool black);
    // System sound of `seconds`, silent or audible.
    void sound(double seconds, bool silent);
    // One more live-caption phrase.
    void addPhrase();
    // What the finished picture timeline kept.
    void seen(const BrevitorKit::VisualTimeline& timeline);

    // The Markdown capture report of the counters as they are now, for problem reports: the
    // source's name, its quality, whether the microphone was recorded, the recorded seconds
    // without pauses (read as 0 when not a number, infinite, negative or beyond 2^63) and the
    // transcript, when there is one. Never fails.
    std::string report(std::string_view source, BrevitorKit::CaptureQuality quality, bool microphone, double seconds,
        const std::optional<BrevitorKit::Transcript>& transcript) const;

    // The computer's model: the DMI product name without trailing white space, as well-formed
    // UTF-8; the empty text when it cannot be read.
    static std::string machineModel(const std::filesystem::path& sysfsClassRoot = "/sys/class");

signals:
    void framesChanged();
    void blackFramesChanged();
    void soundSecondsChanged();
    void silentSoundSecondsChanged();
    void microphoneSecondsChanged();
    void audibleSecondsChanged();
    void averageCPUChanged();
    void peakCPUChanged();
    void peakMemoryMBChanged();
    void worstHeatChanged();
    void phrasesChanged();
    void frameSizeChanged();
    void videoAreaSecondsChanged();
    void videoAreaChangesChanged();
    void videoAreaShareSecondsChanged();
    void openVideoAreaChanged();
    void seenKeptChanged();
    void seenDescribedChanged();
    void seenTextOnlyChanged();
    void seenDroppedChanged();
    void samplesChanged();
    void tickerChanged();

private:
    template <typename Value> void assign(Value& field, Value value, void (CaptureStats::*changed)());
    // One sample of the ticker, taken during run `run` (samples of an earlier run are dropped).
    void addSample(std::uint64_t run, double cpu, double memoryMB, BrevitorKit::ThermalState heat);
    BrevitorKit::ThermalState thermalStateNow() const;

    Sources sources_;
    std::int64_t frames_ = 0;
    std::int64_t blackFrames_ = 0;
    double soundSeconds_ = 0;
    double silentSoundSeconds_ = 0;
    double microphoneSeconds_ = 0;
    double audibleSeconds_ = 0;
    double averageCPU_ = 0;
    double peakCPU_ = 0;
    double peakMemoryMB_ = 0;
    BrevitorKit::ThermalState worstHeat_ = BrevitorKit::ThermalState::nominal;
    std::int64_t phrases_ = 0;
    std::string frameSize_;
    double videoAreaSeconds_ = 0;
    std::int64_t videoAreaChanges_ = 0;
    double videoAreaShareSeconds_ = 0;
    std::optional<OpenVideoArea> openVideoArea_;
    std::int64_t seenKept_ = 0;
    std::int64_t seenDescribed_ = 0;
    std::int64_t seenTextOnly_ = 0;
    std::int64_t seenDropped_ = 0;
    std::vector<double> samples_;
    // Counts resets; the ticker tags each sample with the run it was taken in.
    std::shared_ptr<std::atomic<std::uint64_t>> run_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Last, so they are stopped and joined before anything else goes.
    BrevitorKit::TaskGroup retired_;
    std::optional<BrevitorKit::BackgroundTask<void>> ticker_;
};

} // namespace Brevitor
