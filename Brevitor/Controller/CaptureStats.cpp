/*
 * Gathers a run's figures from two sides and turns them into report text. Calls on the GUI thread
 * add frames, sound, phrases and video areas, while a ticker on a worker reads processor time,
 * memory and heat and posts its samples to the GUI thread, so the counters need no lock. Both
 * sides write through setters built on assign(), which signals a value that differs. The run
 * number in run_ ties them together: reset() raises it, and addSample() drops a sample carrying an
 * older one. report() leaves the counters alone and adds a still open video area to its own
 * totals.
 */
#include "Brevitor/Controller/CaptureStats.h"

#include "Brevitor/Platform/MainThread/MainThread.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>

#include <unistd.h>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// The next count, held at the largest one.
std::int64_t plusOne(std::int64_t count)
{
    return count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
}

// "%.Nf" in the C locale, whatever the user's locale.
std::string fixed(double value, int digits)
{
    // The largest double has 309 digits before the point, so 400 characters also hold a sign, the
    // point and the one decimal used here. to_chars writes no terminator; the end pointer gives
    // the length.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (error != std::errc()) return "?";
    return std::string(text, end);
}

// The integer nearest to `value`, halves away from zero, written without converting to an
// integer type (nothing is out of range).
std::string nearest(double value)
{
    // + 0.0 turns a rounded -0 into 0.
    return fixed(std::round(value) + 0.0, 0);
}

// The share of a part in a whole: an en dash when the whole is 0 or less.
std::string percentage(double part, double whole)
{
    if (!(whole > 0)) return "\u2013";
    // 1 of 8 is 12.5, which rounds away from zero to "13%".
    return nearest(part / whole * 100) + "%";
}

// max(a − b, 0), and 0 when the difference is not a number.
double spanBetween(double from, double to)
{
    const double span = to - from;
    return span > 0 ? span : 0;
}

std::string heatText(ThermalState heat)
{
    switch (heat) {
    case ThermalState::nominal: return "normal";
    case ThermalState::fair: return "fair";
    case ThermalState::serious: return "serious";
    case ThermalState::critical: return "critical";
    }
    return "unknown";
}

// The physical memory in whole GiB.
std::uint64_t physicalMemoryGiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it cannot tell; checked before the casts, which would turn -1 into a
    // huge number.
    if (pages <= 0 || pageSize <= 0) return 0;
    const auto count = std::uint64_t(pages);
    const auto size = std::uint64_t(pageSize);
    const auto bytes = count > std::numeric_limits<std::uint64_t>::max() / size
        ? std::numeric_limits<std::uint64_t>::max()
        : count * size;
    // Rounded down: 4,000,000 pages of 4,096 bytes are about 15.26 GiB and give 15.
    return bytes >> 30;
}

// The date in the medium date style and the short time style of the locale.
std::string formattedDate(Date date, const std::string& locale, const std::string& timeZone)
{
    double seconds = date.timeIntervalSinceReferenceDate;
    // ICU's calendar spans about ±2.8e14 years; the clock should never leave a few centuries.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e15) seconds = 0;
    const UDate when = (seconds + Date::referenceDateSince1970) * 1000.0;

    UErrorCode status = U_ZERO_ERROR;
    std::u16string zone;
    if (!timeZone.empty()) {
        // UTF-16 never needs more units than UTF-8 needs bytes, so this size is enough. A missing
        // terminator is a warning to ICU, not a failure.
        zone.resize(timeZone.size());
        int32_t length = 0;
        u_strFromUTF8(zone.data(), int32_t(zone.size()), &length, timeZone.data(), int32_t(timeZone.size()), &status);
        if (U_FAILURE(status)) return {};
        zone.resize(std::size_t(length));
    }
    // The time style comes first, then the date style. A null locale or zone makes ICU take its
    // default.
    UDateFormat* format = udat_open(UDAT_SHORT, UDAT_MEDIUM, locale.empty() ? nullptr : locale.c_str(),
        zone.empty() ? nullptr : zone.data(), int32_t(zone.size()), nullptr, 0, &status);
    if (U_FAILURE(status)) return {};
    UChar text[256];
    const int32_t length = udat_format(format, when, text, 256, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status) || length < 0 || length > 256) return {};
    // One UTF-16 unit takes at most 3 bytes of UTF-8: a surrogate pair needs 4 for its two units.
    std::string utf8(std::size_t(length) * 3, '\0');
    int32_t written = 0;
    u_strToUTF8(utf8.data(), int32_t(utf8.size()), &written, text, length, &status);
    if (U_FAILURE(status)) return {};
    utf8.resize(std::size_t(written));
    return utf8;
}

} // namespace

CaptureStats::CaptureStats(QObject* parent)
    : CaptureStats(Sources(), parent)
{
}

CaptureStats::CaptureStats(Sources sources, QObject* parent)
    : QObject(parent)
    , sources_(std::move(sources))
{
    // An empty function or null clock is replaced by the default, so the ticker and report() can
    // use them without a check. Paths and texts stay as given.
    const Sources defaults;
    if (!sources_.metrics) sources_.metrics = defaults.metrics;
    if (!sources_.thermalState) sources_.thermalState = defaults.thermalState;
    if (!sources_.clock) sources_.clock = defaults.clock;
    if (!sources_.sleep) sources_.sleep = defaults.sleep;
}

CaptureStats::~CaptureStats() = default;

// Stores before it signals, so a directly connected slot reads the new value. Such a slot runs
// inside the setter: where several fields are set in a row, it still sees the old values of the
// later ones.
template <typename Value> void CaptureStats::assign(Value& field, Value value, void (CaptureStats::*changed)())
{
    if (field == value) return;
    field = std::move(value);
    emit(this->*changed)();
}

void CaptureStats::setFrames(std::int64_t value) { assign(frames_, value, &CaptureStats::framesChanged); }
void CaptureStats::setBlackFrames(std::int64_t value)
{
    assign(blackFrames_, value, &CaptureStats::blackFramesChanged);
}
void CaptureStats::setSoundSeconds(double value) { assign(soundSeconds_, value, &CaptureStats::soundSecondsChanged); }
void CaptureStats::setSilentSoundSeconds(double value)
{
    assign(silentSoundSeconds_, value, &CaptureStats::silentSoundSecondsChanged);
}
void CaptureStats::setMicrophoneSeconds(double value)
{
    assign(microphoneSeconds_, value, &CaptureStats::microphoneSecondsChanged);
}
void CaptureStats::setAudibleSeconds(double value)
{
    assign(audibleSeconds_, value, &CaptureStats::audibleSecondsChanged);
}
void CaptureStats::setAverageCPU(double value) { assign(averageCPU_, value, &CaptureStats::averageCPUChanged); }
void CaptureStats::setPeakCPU(double value) { assign(peakCPU_, value, &CaptureStats::peakCPUChanged); }
void CaptureStats::setPeakMemoryMB(double value) { assign(peakMemoryMB_, value, &CaptureStats::peakMemoryMBChanged); }
void CaptureStats::setWorstHeat(ThermalState value) { assign(worstHeat_, value, &CaptureStats::worstHeatChanged); }
void CaptureStats::setPhrases(std::int64_t value) { assign(phrases_, value, &CaptureStats::phrasesChanged); }
void CaptureStats::setFrameSize(std::string value)
{
    assign(frameSize_, std::move(value), &CaptureStats::frameSizeChanged);
}
void CaptureStats::setVideoAreaSeconds(double value)
{
    assign(videoAreaSeconds_, value, &CaptureStats::videoAreaSecondsChanged);
}
void CaptureStats::setVideoAreaChanges(std::int64_t value)
{
    assign(videoAreaChanges_, value, &CaptureStats::videoAreaChangesChanged);
}
void CaptureStats::setVideoAreaShareSeconds(double value)
{
    assign(videoAreaShareSeconds_, value, &CaptureStats::videoAreaShareSecondsChanged);
}
void CaptureStats::setOpenVideoArea(std::optional<OpenVideoArea> value)
{
    assign(openVideoArea_, std::move(value), &CaptureStats::openVideoAreaChanged);
}
void CaptureStats::setSeenKept(std::int64_t value) { assign(seenKept_, value, &CaptureStats::seenKeptChanged); }
void CaptureStats::setSeenDescribed(std::int64_t value)
{
    assign(seenDescribed_, value, &CaptureStats::seenDescribedChanged);
}
void CaptureStats::setSeenTextOnly(std::int64_t value)
{
    assign(seenTextOnly_, value, &CaptureStats::seenTextOnlyChanged);
}
void CaptureStats::setSeenDropped(std::int64_t value)
{
    assign(seenDropped_, value, &CaptureStats::seenDroppedChanged);
}
void CaptureStats::setSamples(std::vector<double> value)
{
    assign(samples_, std::move(value), &CaptureStats::samplesChanged);
}

ThermalState CaptureStats::thermalStateNow() const
{
    try {
        return sources_.thermalState();
    } catch (...) {
        return ThermalState::nominal;
    }
}

void CaptureStats::reset()
{
    // A sample taken before the reset but not yet added belongs to the run that ended.
    ++*run_;
    setFrames(0);
    setBlackFrames(0);
    setSoundSeconds(0);
    setSilentSoundSeconds(0);
    setMicrophoneSeconds(0);
    setAudibleSeconds(0);
    setAverageCPU(0);
    setPeakCPU(0);
    setPeakMemoryMB(0);
    // Starts at the present heat, not at nominal: a computer already hot when the run begins is
    // reported so even if no sample arrives.
    setWorstHeat(thermalStateNow());
    setPhrases(0);
    setFrameSize({});
    setVideoAreaSeconds(0);
    setVideoAreaChanges(0);
    setVideoAreaShareSeconds(0);
    setOpenVideoArea(std::nullopt);
    setSeenKept(0);
    setSeenDescribed(0);
    setSeenTextOnly(0);
    setSeenDropped(0);
    setSamples({});
}

void CaptureStats::startedMeasuring()
{
    // A running ticker is handed to retired_ rather than awaited, so a restart does not hold up
    // the GUI thread.
    if (ticker_) retired_.retire(*std::exchange(ticker_, std::nullopt));
    // The worker gets copies of the sources and a share of run_, so it reads no member of this
    // object; `this` is the target of the post and is used again on the GUI thread.
    ticker_.emplace("CaptureStats",
        [this, metrics = sources_.metrics, thermalState = sources_.thermalState, clock = sources_.clock,
            sleep = sources_.sleep, run = run_](std::stop_token token) {
            // A source that fails gives no reading; the ticker goes on.
            const auto read = [&]() -> std::optional<ProcessMetrics> {
                try {
                    return metrics();
                } catch (...) {
                    return std::nullopt;
                }
            };
            const auto heat = [&] {
                try {
                    return thermalState();
                } catch (...) {
                    return ThermalState::nominal;
                }
            };
            // The first reading is just a base: a processor share needs two, so no sample comes
            // before the first sleep ends.
            auto previous = read();
            auto previousDate = clock->now();
            if (token.stop_requested()) return;
            for (;;) {
                try {
                    // A stop ends the sleep with Cancelled, swallowed here so that the part of a
                    // second since the last reading is still sampled; the loop is left at its end.
                    sleep(1, token);
                } catch (const Cancelled&) {
                }
                // Taken before the reading: a reset during the reading leaves the sample with the
                // old number, and addSample() drops it.
                const auto sampleRun = run->load();
                const auto current = read();
                const auto now = clock->now();
                if (current) {
                    if (previous) {
                        // The clock may stand still or go back: a span that is not positive gives 0 %.
                        const double cpu = ProcessMetrics::cpuPercent(*previous, *current,
                            now.timeIntervalSinceReferenceDate - previousDate.timeIntervalSinceReferenceDate);
                        const double memoryMB = double(current->footprintBytes) / 1048576.0;
                        // heat() runs here on the worker, when the lambda is built; the counters
                        // are touched later, when the posted call runs on the GUI thread.
                        MainThread::post(this, [this, sampleRun, cpu, memoryMB, thermal = heat()] {
                            addSample(sampleRun, cpu, memoryMB, thermal);
                        });
                    }
                    // A failed reading keeps the last good pair, so the next span covers both seconds.
                    previous = current;
                    previousDate = now;
                }
                if (token.stop_requested()) return;
            }
        });
    emit tickerChanged();
}

// The run number stays as it is, so the last sample counts unless reset() comes before it is
// added.
void CaptureStats::stopMeasuring()
{
    if (!ticker_) return;
    retired_.retire(*std::exchange(ticker_, std::nullopt));
    emit tickerChanged();
}

void CaptureStats::addSample(std::uint64_t run, double cpu, double memoryMB, ThermalState heat)
{
    // reset() and this method both run on the GUI thread, so the number cannot change between this
    // check and the writes.
    if (run != run_->load()) return;
    // Works on a copy: setSamples() compares with the field, and a value pushed straight into
    // samples_ would leave no difference to signal.
    auto samples = samples_;
    samples.push_back(cpu);
    // Each sample weighs the same: 10, 20 and 60 give 30. Computed before the move below gives the
    // copy away; the list holds at least the new sample, so the divisor is not 0.
    const double average = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
    setSamples(std::move(samples));
    setAverageCPU(average);
    setPeakCPU(std::max(peakCPU_, cpu));
    setPeakMemoryMB(std::max(peakMemoryMB_, memoryMB));
    // Compares the numeric values of the states, so this relies on the enum being numbered from
    // cool to hot.
    if (static_cast<int>(heat) > static_cast<int>(worstHeat_)) setWorstHeat(heat);
}

void CaptureStats::videoArea(const std::optional<Rect>& area, double at)
{
    if (!openVideoArea_ && !area) return;
    if (openVideoArea_ && area && openVideoArea_->area == *area) return;
    if (openVideoArea_) {
        // An area of 0.5 by 0.5 opened at 10 and closed at 30 adds 20 to the seconds and 5 to the
        // share seconds, which weigh time by the part of the picture used.
        const double span = spanBetween(openVideoArea_->since, at);
        setVideoAreaSeconds(videoAreaSeconds_ + span);
        setVideoAreaShareSeconds(
            videoAreaShareSeconds_ + span * openVideoArea_->area.width * openVideoArea_->area.height);
    }
    setOpenVideoArea(area ? std::optional(OpenVideoArea {*area, at}) : std::nullopt);
    // Opening and closing both count: one area used once makes 2 changes.
    setVideoAreaChanges(plusOne(videoAreaChanges_));
}

void CaptureStats::frame(bool black)
{
    setFrames(plusOne(frames_));
    if (black) setBlackFrames(plusOne(blackFrames_));
}

void CaptureStats::sound(double seconds, bool silent)
{
    // A stretch goes to the total and to one of its two parts, silent or audible; microphone
    // seconds are not touched.
    setSoundSeconds(soundSeconds_ + seconds);
    if (silent)
        setSilentSoundSeconds(silentSoundSeconds_ + seconds);
    else
        setAudibleSeconds(audibleSeconds_ + seconds);
}

void CaptureStats::addPhrase() { setPhrases(plusOne(phrases_)); }

void CaptureStats::seen(const VisualTimeline& timeline)
{
    const auto textOnly = std::count_if(timeline.moments.begin(), timeline.moments.end(),
        [](const VisualMoment& moment) { return moment.use == FrameDecision::Use::textOnly; });
    // These calls replace the numbers instead of adding to them, so the same timeline passed again
    // changes nothing.
    setSeenKept(std::int64_t(timeline.moments.size()));
    setSeenDescribed(std::int64_t(timeline.described().size()));
    setSeenTextOnly(std::int64_t(textOnly));
    setSeenDropped(timeline.dropped);
}

std::string CaptureStats::report(std::string_view source, CaptureQuality quality, bool microphone, double seconds,
    const std::optional<Transcript>& transcript) const
{
    // 2^63: the first double past the 64-bit range.
    if (!(seconds >= 0) || !(seconds < 9223372036854775808.0)) seconds = 0;
    // Held at one second or more to avoid dividing by zero: 3 frames in 0 seconds are given as
    // 180.0 a minute.
    const double minutes = std::max(seconds / 60, 1.0 / 60);
    const auto count = [](std::int64_t value) { return std::to_string(value); };

    std::string videoAreaText = "not used";
    if (videoAreaChanges_ != 0) {
        // The open area is counted up to the end of the recording. With 20 seconds and 5 share
        // seconds booked, and half the picture open for another 20 of 80 seconds, the share is 15
        // / 40, written as 38%, for 50% of the time.
        const double open = openVideoArea_ ? spanBetween(openVideoArea_->since, seconds) : 0;
        const double used = videoAreaSeconds_ + open;
        const double openShare = openVideoArea_ ? open * openVideoArea_->area.width * openVideoArea_->area.height : 0;
        const double share = used > 0 ? (videoAreaShareSeconds_ + openShare) / used * 100 : 0;
        videoAreaText = nearest(share) + "% of the picture for " + percentage(used, seconds) + " of the time \u00B7 "
            + count(videoAreaChanges_) + " changes";
    }

    std::string soundLine = "- Sound: " + fixed(soundSeconds_, 0) + " s \u00B7 silent: " + fixed(silentSoundSeconds_, 0)
        + " s (" + percentage(silentSoundSeconds_, soundSeconds_) + ")";
    if (microphone) soundLine += " \u00B7 microphone: " + fixed(microphoneSeconds_, 0) + " s";

    const auto words = transcript ? UnicodeText::wordCount(transcript->text()) : 0;

    // The recorded seconds lose their fraction, 59.9 giving 59, while the sound, processor and
    // memory figures are rounded.
    const std::string lines[] = {
        "## Capture report (P5.1)",
        "- Date: " + formattedDate(sources_.clock->now(), sources_.locale, sources_.timeZone),
        "- Computer: " + machineModel(sources_.sysfsClassRoot) + ", " + Diagnostics::osVersion(sources_.osReleaseRoot)
            + ", " + std::to_string(physicalMemoryGiB()) + " GB",
        "- Source: " + UnicodeText::wellFormed(source) + "; frames at " + frameSize_,
        "- Quality: " + std::string(title(quality)) + " \u00B7 microphone " + (microphone ? "on" : "off"),
        "- Recorded: " + count(static_cast<std::int64_t>(seconds)) + " s (pauses excluded)",
        "- Frames: " + count(frames_) + " (" + fixed(double(frames_) / minutes, 1) + " a minute) \u00B7 black: "
            + count(blackFrames_) + " (" + percentage(double(blackFrames_), double(frames_)) + ")",
        "- Video area: " + videoAreaText,
        soundLine,
        "- CPU (this app, % of one core): average " + fixed(averageCPU_, 0) + "%, peak " + fixed(peakCPU_, 0) + "%",
        "- Memory: peak " + fixed(peakMemoryMB_, 0) + " MB",
        "- Heat: worst " + heatText(worstHeat_),
        "- Transcript: " + count(phrases_) + " phrases, " + std::to_string(words) + " words",
        "- Seen: " + count(seenKept_) + " moments kept (" + fixed(double(seenKept_) / minutes, 1)
            + " a minute): " + count(seenDescribed_) + " to describe, " + count(seenTextOnly_) + " text only; "
            + count(seenDropped_) + " frames dropped while busy or hot",
    };
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

std::string CaptureStats::machineModel(const std::filesystem::path& sysfsClassRoot)
{
    std::ifstream file(sysfsClassRoot / "dmi" / "id" / "product_name", std::ios::binary);
    if (!file) return {};
    // The name is a few dozen bytes; a file that goes on is cut.
    std::string text(4096, '\0');
    // A file shorter than the buffer sets the stream's fail bit, which does not matter: gcount()
    // tells how many bytes came.
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(file.gcount()));
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return UnicodeText::wellFormed(text);
}

} // namespace Brevitor
