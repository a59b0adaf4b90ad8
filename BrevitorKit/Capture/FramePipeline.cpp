/*
 * Runs the analysis of a recording's frames on one thread and gathers the results into a timeline.
 * submit puts a frame into a channel with one place; consume takes it out, has the funnel judge it
 * and learns from lastChange whether a new screen began. A new screen closes the open picture,
 * which is saved if it stayed long enough, while final decisions are collected along the way. The
 * thread hands over finals_ without a lock, so finish joins it before reading them; counters and
 * found pictures have a lock each. Destruction without finish stops the thread and drops waiting
 * input.
 */
#include "BrevitorKit/Capture/FramePipeline.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include "BrevitorKit/Capture/BackgroundPriority.h"
#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/FrameFunnel.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace BrevitorKit {

namespace {

// Forwards each call to a FrameFunnel it owns, so that consume sees only the interface and Seams
// can put another funnel in its place. It adds no locking: the funnel takes one call at a time,
// which holds because only the analysis thread calls it once the pipeline runs.
class RealFunnel final : public FrameAnalysing {
public:
    explicit RealFunnel(const FrameFunnelSettings& settings)
        : funnel_(settings)
    {
    }
    std::vector<FrameDecision> add(const Image& picture, double time, std::stop_token token) override
    {
        return funnel_.add(picture, time, token);
    }
    std::vector<FrameDecision> finish() override { return funnel_.finish(); }
    std::optional<double> lastChange() const override { return funnel_.lastChange(); }

private:
    FrameFunnel funnel_;
};

bool isHot(ThermalState state) { return state == ThermalState::serious || state == ThermalState::critical; }

// The owner's callbacks must not end the analysis: a failing one is passed over.
template <typename Call> void calling(Call&& call)
{
    try {
        call();
    } catch (...) {
    }
}

} // namespace

std::string FramePipeline::fileName(double seconds)
{
    char digits[512]; // room for any finite double in fixed notation
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    std::string text = error == std::errc() ? std::string(digits, end) : std::string("0.00");
    // Zero-padded to at least eight characters, after the sign as printf pads.
    const bool negative = !text.empty() && text.front() == '-';
    // 3.5 becomes "00003.50" and -3.5 becomes "-0003.50"; longer texts stay as they are.
    if (text.size() < 8) text.insert(negative ? 1 : 0, 8 - text.size(), '0');
    return text + ".jpg";
}

FramePipeline::FramePipeline(FrameFunnelSettings settings, const fs::path& parent, ThermalStateSource thermalState,
    std::shared_ptr<PictureModerating> confirm, std::function<void(double)> onExplicit,
    std::function<void(double)> onChange, bool keepsPictures, std::shared_ptr<const FullFrames> fullFrames, Seams seams)
    : settings_(std::move(settings))
    , thermalState_(thermalState ? std::move(thermalState) : systemThermalState())
    , onChange_(std::move(onChange))
    , fullFrames_(std::move(fullFrames))
{
    const std::string name = std::string(folderPrefix) + UUID::random().uuidString();
    folder_ = FrameFolders::makeOwned(parent, name);
    if (keepsPictures) {
        try {
            picturesFolder_ = FrameFolders::makeOwned(parent, name + "-pictures");
        } catch (...) {
            // The destructor does not run when a constructor throws, so the first folder has to be
            // removed here. The error code keeps a failed removal from replacing the exception
            // being passed on.
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
            throw;
        }
    }

    // Set before the confirmer is made, which receives a copy of the encoder.
    jpeg_ = seams.jpeg ? std::move(seams.jpeg) : FrameConfirmer::JPEGEncoder(&FrameFunnel::jpeg);
    funnel_ = seams.funnel ? seams.funnel(settings_) : std::make_unique<RealFunnel>(settings_);
    if (confirm) {
        confirmer_ = std::make_unique<FrameConfirmer>(
            std::move(confirm),
            [onExplicit = std::move(onExplicit)](double t) {
                if (onExplicit) onExplicit(t);
            },
            jpeg_);
    }
    // Started last, because consume uses the funnel, the confirmer, the encoder and the folders
    // without a lock.
    consumer_ = std::jthread([this](std::stop_token token) {
        nameThisThread("Frame pipeline");
        consume(token);
    });
}

FramePipeline::~FramePipeline()
{
    // The stop comes first: an analysis woken by the end of its input alone would take it for
    // finish() and write what only finish() writes. Frames still waiting are dropped.
    consumer_.request_stop();
    input_.cancel();
    // After finish() the thread has already been joined. The confirmer goes only after the join,
    // since the analysis may still be calling it until then.
    if (consumer_.joinable()) consumer_.join();
    confirmer_.reset();
}

void FramePipeline::submit(CapturedFrame frame)
{
    {
        // Counted before delivery, so the handled count can never run ahead of the offered one.
        std::lock_guard guard(counters_.lock);
        ++counters_.offeredCount;
    }
    // The frame lost here is the older one that was still waiting. It counts as dropped but not as
    // handled, since the analysis never received it.
    if (input_.deliver(std::move(frame)).replacedWaiting) {
        std::lock_guard guard(counters_.lock);
        ++counters_.droppedCount;
    }
}

void FramePipeline::submitAndWait(CapturedFrame frame, std::stop_token token)
{
    // Read before the frame is offered. Read afterwards, it could already include this frame, and
    // the caller would wait for another that may never come.
    std::int64_t before = 0;
    {
        std::lock_guard guard(counters_.lock);
        before = counters_.handledCount;
    }
    submit(std::move(frame));
    // Woken at every handled frame and when the analysis ends, so a finished pipeline
    // never leaves the caller waiting.
    std::unique_lock lock(counters_.lock);
    const bool done
        = counters_.handled.wait(lock, token, [&] { return counters_.handledCount > before || counters_.ended; });
    // The wait gives false only when the token stopped while the condition was still unmet.
    if (!done) throw Cancelled();
}

std::int64_t FramePipeline::handledCount() const
{
    std::lock_guard guard(counters_.lock);
    return counters_.handledCount;
}

void FramePipeline::consume(std::stop_token token)
{
    lowerThreadPriority();
    std::vector<FrameDecision> finals;
    // True when the next hot frame is to be analysed. Of four hot frames in a row the first and
    // third are dropped, the second and fourth analysed. A cool frame leaves the flag as it is.
    bool alternate = false;
    std::optional<OpenPicture> open;

    auto handled = [&](bool dropped) {
        std::lock_guard guard(counters_.lock);
        if (dropped) ++counters_.droppedCount;
        ++counters_.handledCount;
        counters_.handled.notify_all();
    };
    auto ended = [&] {
        std::lock_guard guard(counters_.lock);
        counters_.ended = true;
        counters_.handled.notify_all();
    };

    try {
        while (auto frame = input_.receive(token)) {
            // This value stands when the source throws, so a failed reading counts as cool.
            ThermalState state = ThermalState::nominal;
            calling([&] { state = thermalState_(); });
            const bool hot = isHot(state);
            if (hot && !alternate) {
                alternate = true;
                handled(true);
                continue;
            }
            // A time that is no number cannot be placed on the recording: the frame is
            // counted as never analysed and moves nothing, or the screens would end at no time.
            if (!std::isfinite(frame->time)) {
                // The frame has used up the analysed turn, so the next hot frame is dropped.
                if (hot) alternate = false;
                handled(true);
                continue;
            }

            // A change is found by comparing lastChange around the call, because the decision for
            // a kept picture is only returned later, once its minute is resolved.
            const std::optional<double> before = funnel_->lastChange();
            std::vector<FrameDecision> decisions;
            try {
                decisions = funnel_->add(frame->image, frame->time, token);
            } catch (const Cancelled&) {
                // Only a stop of this thread ends the analysis. A Cancelled thrown for another
                // reason costs no more than this call.
                if (token.stop_requested()) throw;
            } catch (...) {
                // What this call would have delivered is lost; the rest goes on.
            }
            const std::optional<double> after = funnel_->lastChange();

            if (after && after != before) {
                const double change = *after;
                if (confirmer_) calling([&] { confirmer_->consider(frame->image, frame->time); });
                if (onChange_) calling([&] { onChange_(change); });
                // Closed before open is replaced. The time of the change ends the old screen and
                // starts the new one, so no gap lies between them.
                if (open && picturesFolder_) close(*open, change);
                open.reset();
                if (picturesFolder_) {
                    open = OpenPicture {
                        change, fullFrames_ ? fullFrames_->image(frame->time) : std::nullopt, frame->image};
                }
            } else if (open && !open->full && fullFrames_) {
                // No full frame was there when the screen opened, so each later analysed frame
                // without a change tries again. Until one is found, the sampled frame serves as
                // the picture.
                open->full = fullFrames_->image(frame->time);
            }

            {
                std::lock_guard guard(pictures_.lock);
                // The end of the last screen when finish is given no end.
                pictures_.last = frame->time;
            }
            for (auto& decision : decisions)
                keep(std::move(decision), finals);
            if (hot) alternate = false;
            handled(false);
        }
    } catch (const Cancelled&) {
        ended();
        return;
    }
    // Dropped without finish: nothing more is analysed or written.
    if (token.stop_requested()) {
        ended();
        return;
    }

    std::vector<FrameDecision> rest;
    try {
        // If this throws, rest stays empty and the decisions collected so far still count.
        rest = funnel_->finish();
    } catch (...) {
    }
    for (auto& decision : rest)
        keep(std::move(decision), finals);

    double end = 0;
    {
        std::lock_guard guard(pictures_.lock);
        // finish sets the end before it ends the input, so it is already in place when the loop
        // above runs out.
        end = pictures_.end.value_or(pictures_.last);
    }
    if (open && picturesFolder_) close(*open, end);

    // Stable, so decisions of equal time keep the order they arrived in; pictures() uses the first
    // of them.
    std::stable_sort(
        finals.begin(), finals.end(), [](const FrameDecision& a, const FrameDecision& b) { return a.time < b.time; });
    finals_ = std::move(finals);
    ended();
}

void FramePipeline::keep(FrameDecision decision, std::vector<FrameDecision>& finals) const
{
    if (decision.use == FrameDecision::Use::skipped) return;
    if (decision.use == FrameDecision::Use::describe && decision.jpeg)
        FrameFolders::writePrivateFile(folder_ / fileName(decision.time), *decision.jpeg);
    // Frees the encoded bytes, which would otherwise stay in memory until the recording ends.
    decision.jpeg.reset();
    finals.push_back(std::move(decision));
}

void FramePipeline::close(OpenPicture& picture, double t)
{
    // Written as a negation so that a NaN difference is turned away too. A screen opened at 10 s
    // is saved when it closes at 14 s, not at 13.9 s.
    if (!(t - picture.time >= pictureSeconds)) return;
    const Image& image = picture.full ? *picture.full : picture.frame;
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        // The picture's own longest side is the limit, so the standard encoder does not scale it
        // down.
        bytes = jpeg_(image, std::max(image.width(), image.height()), 0.8);
    } catch (...) {
    }
    if (!bytes) return;
    const fs::path file = *picturesFolder_ / fileName(picture.time);
    // An entry is added only after its file was written.
    if (!FrameFolders::writePrivateFile(file, *bytes)) return;
    std::lock_guard guard(pictures_.lock);
    pictures_.found.emplace_back(picture.time, t - picture.time, file);
}

VisualTimeline FramePipeline::finish(std::optional<double> end)
{
    // Held for the whole call: a second caller waits here and then receives the stored timeline.
    std::lock_guard finishing(finishing_);
    if (finished_) return *finished_;

    {
        std::lock_guard guard(pictures_.lock);
        pictures_.end = end;
    }
    input_.finish();
    if (consumer_.joinable()) consumer_.join();
    const std::vector<FrameDecision> decisions = std::move(finals_);
    {
        // No frame is handled any more: waits still running end.
        std::lock_guard guard(counters_.lock);
        counters_.ended = true;
        counters_.handled.notify_all();
    }
    // Waits for the latest check, whose outcome blockedTime may report below.
    if (confirmer_)
        if (const auto latest = confirmer_->latest()) latest->wait();

    VisualTimeline timeline;
    timeline.folder = folder_;
    timeline.moments.reserve(decisions.size());
    for (const auto& decision : decisions) {
        VisualMoment moment {decision.time, decision.use, decision.text, std::nullopt};
        // Built with the same fileName as in keep, so the path is the one written there.
        if (decision.use == FrameDecision::Use::describe) moment.imageURL = folder_ / fileName(decision.time);
        timeline.moments.push_back(std::move(moment));
    }
    {
        std::lock_guard guard(counters_.lock);
        timeline.sampled = counters_.offeredCount;
        timeline.dropped = counters_.droppedCount;
    }
    timeline.explicitAt = confirmer_ ? confirmer_->blockedTime() : std::nullopt;
    std::vector<std::tuple<double, double, fs::path>> found;
    {
        std::lock_guard guard(pictures_.lock);
        found = pictures_.found;
    }
    timeline.pictures = pictures(found, decisions, settings_);
    timeline.picturesFolder = picturesFolder_;
    // One blocked time discards all full-quality pictures, files and entries alike. The moments
    // and the frame folder stay.
    if (timeline.explicitAt) {
        if (picturesFolder_) {
            std::error_code ignored;
            fs::remove_all(*picturesFolder_, ignored);
        }
        timeline.pictures.clear();
    }
    finished_ = timeline;
    return timeline;
}

std::vector<ScreenPicture> FramePipeline::pictures(const std::vector<std::tuple<double, double, fs::path>>& found,
    const std::vector<FrameDecision>& decisions, const FrameFunnelSettings& settings)
{
    // Times are matched exactly, with no tolerance. NaN is left out because it has no place in the
    // map's ordering. The map points into decisions, which must not change meanwhile.
    std::map<double, const FrameDecision*> byTime;
    for (const auto& decision : decisions)
        if (!std::isnan(decision.time)) byTime.emplace(decision.time, &decision); // the first of a time counts
    std::vector<ScreenPicture> chosen;
    for (const auto& [time, seconds, file] : found) {
        const auto match = byTime.find(time);
        if (match == byTime.end()) {
            // No moment belongs to this screen, so its file goes too; a failed removal is passed
            // over.
            std::error_code ignored;
            fs::remove(file, ignored);
            continue;
        }
        const FrameDecision& decision = *match->second;
        // A saved screen counts as fully confident, so a confidence bound above 1 makes no text picture.
        const bool isText = settings.isText(decision.textLines, decision.textCoverage, 1.0);
        chosen.push_back(ScreenPicture {time, seconds, isText, file});
    }
    std::stable_sort(
        chosen.begin(), chosen.end(), [](const ScreenPicture& a, const ScreenPicture& b) { return a.time < b.time; });
    return chosen;
}

void FramePipeline::removeLeftovers(const fs::path& directory) { FrameFolders::removeLeftovers(directory); }

} // namespace BrevitorKit
