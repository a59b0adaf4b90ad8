/*
 * Decides which pictures of a recording are worth describing by comparing each with the last one
 * kept. add goes through a blank test, the distance between whole feature prints, the print of a
 * changed part and finally the text on screen. A skipped picture is reported at once, while a kept
 * one waits in candidates_ until its minute ends and resolveMinute applies the cap, so decisions
 * can come out of time order. Pictures should be added by rising time, and finish has to be called
 * at the end to get the last minute's decisions.
 */
#include "BrevitorKit/Capture/FrameFunnel.h"

#include "BrevitorKit/Capture/LumaThumbnailGrids.h"
#include "BrevitorKit/Capture/SignalChecksGrey.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/JPEG/JPEGEncoder.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Platform/TextRecognition/TextRecognizer.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit {

namespace {

constexpr double jpegQuality = 0.7;

// The minute of a finite time, truncated towards zero, within the 64-bit range.
std::int64_t minuteOf(double time)
{
    // 125 seconds give minute 2. Truncation puts -59 to 59 seconds all in minute 0. The limits of
    // 9.2e18 lie just inside the 64-bit range, so the cast below is always defined.
    const double minute = std::trunc(time / 60);
    if (minute >= 9.2e18) return INT64_MAX;
    if (minute <= -9.2e18) return INT64_MIN;
    return std::int64_t(minute);
}

FrameDecision skipped(double time, std::optional<double> distance)
{
    FrameDecision decision;
    decision.time = time;
    decision.distance = distance;
    decision.use = FrameDecision::Use::skipped;
    return decision;
}

bool isLineBreak(char32_t scalar)
{
    return scalar == U'\n' || scalar == U'\v' || scalar == U'\f' || scalar == U'\r' || scalar == U'\u0085'
           || scalar == U'\u2028' || scalar == U'\u2029';
}

// Whether line begins with prefix, ending on a character boundary of line.
bool beginsWith(const std::string& line, const std::string& prefix)
{
    if (line.size() < prefix.size() || line.compare(0, prefix.size(), prefix) != 0) return false;
    if (line.size() == prefix.size()) return true;
    // Equal bytes are not enough: prefix must also end where a character of line starts, so one
    // that stops part-way through a character is refused. Starts beyond prefix.size() don't
    // matter.
    bool boundary = false;
    UnicodeText::visitCharacterStarts(line, [&](std::size_t start) {
        if (start == prefix.size()) boundary = true;
        return start < prefix.size();
    });
    return boundary;
}

// Keeps lines of six characters or more, the ones the grown-text rule counts.
std::set<std::string> longLines(const std::set<std::string>& lines)
{
    std::set<std::string> result;
    for (const auto& line : lines)
        if (UnicodeText::characterCount(line) > 5) result.insert(line);
    return result;
}

} // namespace

// Leaves thumbnail unset, which makes add reuse the thumbnail it has already made for the print.
FrameFunnel::RegionSearch FrameFunnel::RegionSearch::standard()
{
    RegionSearch search;
    search.find = [](const LumaThumbnail& from, const LumaThumbnail& to, const ChangedRegion::Settings& settings) {
        return ChangedRegion::find(from, to, settings);
    };
    search.crop = [](const Image& picture, const Rect& rect) { return ChangedRegion::crop(picture, rect); };
    return search;
}

FrameFunnel::FrameFunnel(FrameFunnelSettings settings, TextReader reader, RegionSearch search)
    : settings_(std::move(settings))
    , reader_(reader ? std::move(reader) : TextReader(&FrameFunnel::readText))
    , search_(std::move(search))
{
}

std::optional<double> FrameFunnel::lastChange() const
{
    // keep stores only times that add has found finite, so a value that is not finite means
    // nothing has been kept yet.
    if (std::isfinite(lastKeptTime_)) return lastKeptTime_;
    return std::nullopt;
}

std::vector<FrameDecision> FrameFunnel::handOut(std::optional<FrameDecision> own)
{
    // A moved-from vector has no promised content, hence the clear; without it a decision could be
    // handed out twice.
    auto out = std::move(resolved_);
    resolved_.clear();
    if (own) out.push_back(std::move(*own));
    return out;
}

std::vector<FrameDecision> FrameFunnel::add(const Image& picture, double t, std::stop_token token)
{
    if (!std::isfinite(t)) throw FrameFunnelError("A picture's time must be a finite number of seconds");
    // Checked before anything changes, so a call cancelled here leaves the funnel as it was.
    throwIfCancelled(token);

    const auto m = minuteOf(t);
    // Any other minute closes the current one. Its decisions go to resolved_ rather than a local,
    // so if a later step of this call throws, the next call still hands them out.
    if (m != minute_) {
        auto earlier = resolveMinute();
        resolved_.insert(resolved_.end(), std::make_move_iterator(earlier.begin()),
                         std::make_move_iterator(earlier.end()));
        minute_ = m;
    }

    // One pass over the picture makes the blank test's grey rendering and the thumbnail that
    // serves the print and, by default, the changed-part search.
    std::vector<LumaThumbnails::Size> sizes{{SignalChecks::greySide, SignalChecks::greySide}};
    // The order of sizes fixes the indexes below: reductions[0] is the grey rendering, and
    // reductions[1] exists only when printSize does.
    const auto printSize = LumaThumbnails::sizeFor(picture, FeaturePrint::thumbnailSide);
    if (printSize) sizes.push_back(*printSize);
    auto reductions = LumaThumbnails::averaged(picture, sizes);
    // A blank picture leaves before any last-kept state is touched, so the next one is still
    // compared with the picture kept before it.
    if (reductions[0] && SignalChecks::isBlank(*reductions[0])) return handOut(skipped(t, std::nullopt));

    std::optional<LumaThumbnail> reduced;
    if (printSize) reduced = std::move(reductions[1]);
    Picture current{picture, t, reduced ? FeaturePrint::of(*reduced) : FeaturePrint::of(picture), std::nullopt};

    std::optional<double> d;
    // Stays true when there is no earlier print, so the first picture that isn't blank counts as
    // changed and has no distance.
    bool changed = true;
    if (lastKeptPrint_) {
        d = lastKeptPrint_->distance(current.print);
        changed = *d > settings_.changeThreshold;
    }
    if (settings_.region) {
        if (search_.thumbnail) current.thumbnail = search_.thumbnail(picture, thumbnailSide);
        else current.thumbnail = std::move(reduced);
    }
    const bool enoughTime = settings_.minSecondsBetweenKept <= t - lastKeptTime_;

    if (changed) {
        // The last-kept print stays in place, so a change that comes too early is measured again
        // on the next picture and can be kept once enough time has passed.
        if (!enoughTime) return handOut(skipped(t, d));
        keep(current, d, false, token);
        return handOut(std::nullopt);
    }
    // Leaves before the part search and the text reading; lastTextCheck_ is not moved, so the wait
    // for the next text check is not started anew.
    if (!enoughTime) return handOut(skipped(t, d));

    // The larger distance is reported: a whole-picture distance of 0.2 and a part distance of 0.6
    // give 0.6, which is also what the picture is ranked by in resolveMinute.
    auto reported = d;
    if (const auto p = partDistance(picture, current.thumbnail)) {
        reported = std::max(d.value_or(*p), *p);
        if (*p > settings_.changeThreshold) {
            keep(current, reported, false, token);
            return handOut(std::nullopt);
        }
    }
    if (const auto c = newText(picture, t, token)) {
        // Worked out before keep, which overwrites lastKeptTime_. Once the minute has changed
        // candidates_ is empty, so grown text never replaces a picture of an earlier minute.
        const bool replacesLast
            = *c == TextChange::grown && !candidates_.empty() && candidates_.back().time == lastKeptTime_;
        keep(current, reported, replacesLast, token);
        return handOut(std::nullopt);
    }
    return handOut(skipped(t, reported));
}

void FrameFunnel::keep(Picture& picture, std::optional<double> distance, bool replacesLast, std::stop_token token)
{
    lastKeptPrint_ = picture.print;
    // Only partDistance needs the full picture, so without region settings it is not held on to.
    if (settings_.region) lastKeptImage_ = picture.image;
    else lastKeptImage_.reset();
    lastKeptThumbnail_ = std::move(picture.thumbnail);
    // The cached print was cut from the previous kept picture and would give wrong distances
    // against the new one.
    lastKeptPart_.reset();
    lastKeptTime_ = picture.time;

    auto read = reader_(picture.image, token);
    // These lines are what textChange compares later pictures with, so every kept picture is read,
    // whatever caused it to be kept.
    lastKeptLines_ = normalizedLines(read.text);

    FrameDecision decision;
    decision.time = picture.time;
    decision.distance = distance;
    decision.use = settings_.isText(read.lines, read.coverage, read.confidence) ? FrameDecision::Use::textOnly
                                                                                  : FrameDecision::Use::describe;
    decision.text = std::move(read.text);
    decision.textCoverage = read.coverage;
    decision.textLines = read.lines;
    decision.jpeg = jpeg(picture.image, settings_.sendDimension, jpegQuality);
    candidates_.push_back(std::move(decision));
    // The grown text screen replaces the previous kept picture of the minute, once it stands.
    if (replacesLast && candidates_.size() >= 2) candidates_.erase(candidates_.end() - 2);
}

// Gives none when the part can't be measured: no region settings, nothing kept yet, other
// dimensions, no changed area or no crop. add then moves on to the text check.
std::optional<double> FrameFunnel::partDistance(const Image& picture, const std::optional<LumaThumbnail>& thumbnail)
{
    if (!settings_.region || !thumbnail || !lastKeptThumbnail_ || !lastKeptImage_) return std::nullopt;
    // The one area is cut from both pictures, so it fits both only when their dimensions agree.
    if (lastKeptImage_->width() != picture.width() || lastKeptImage_->height() != picture.height()) return std::nullopt;
    if (!search_.find || !search_.crop) return std::nullopt;
    const auto area = search_.find(*lastKeptThumbnail_, *thumbnail, *settings_.region);
    if (!area) return std::nullopt;
    const auto newCrop = search_.crop(picture, *area);
    if (!newCrop) return std::nullopt;

    const FeaturePrint* oldPrint = nullptr;
    // When the same area changes again and again, as with a playing inset, the kept picture's side
    // is printed once and reused; another area replaces the cached one.
    if (lastKeptPart_ && lastKeptPart_->area == *area) {
        oldPrint = &lastKeptPart_->print;
    } else {
        const auto oldCrop = search_.crop(*lastKeptImage_, *area);
        if (!oldCrop) return std::nullopt;
        lastKeptPart_ = KeptPart{*area, FeaturePrint::of(*oldCrop)};
        ++keptPartPrints_;
        oldPrint = &lastKeptPart_->print;
    }
    return oldPrint->distance(FeaturePrint::of(*newCrop));
}

std::optional<FrameFunnel::TextChange> FrameFunnel::newText(const Image& picture, double t, std::stop_token token)
{
    // A kept picture without usable lines has an interval of its own. None from this method means
    // either that no check was due or that the text had not changed enough.
    const double interval = lastKeptLines_.empty() ? settings_.emptyTextCheckInterval : settings_.textCheckInterval;
    if (t - lastTextCheck_ < interval) return std::nullopt;
    // Set before the reading, so a reading that throws still counts as a check and is not repeated
    // on the very next picture.
    lastTextCheck_ = t;
    const auto read = reader_(picture, token);
    return textChange(lastKeptLines_, normalizedLines(read.text), settings_);
}

// Spends the minute's cap on describe candidates first, then on text-only ones, larger distances
// first. With a cap of 2, describe distances of none, 0.3 and 0.6 and a text-only 0.9, the first
// and third are described, 0.3 becomes capped and 0.9 stays textOnly; a cap of 4 would turn it
// into describe as well.
std::vector<FrameDecision> FrameFunnel::resolveMinute()
{
    std::vector<std::size_t> describe, textOnly;
    for (std::size_t k = 0; k < candidates_.size(); ++k) {
        if (candidates_[k].use == FrameDecision::Use::describe) describe.push_back(k);
        else if (candidates_[k].use == FrameDecision::Use::textOnly) textOnly.push_back(k);
    }
    const auto larger = [&](std::size_t a, std::size_t b) {
        // A missing distance ranks as infinite, so the very first kept picture goes ahead of the
        // rest. The stable sorts leave equal distances in the order they were kept.
        const double da = candidates_[a].distance.value_or(std::numeric_limits<double>::infinity());
        const double db = candidates_[b].distance.value_or(std::numeric_limits<double>::infinity());
        return da > db;
    };
    std::stable_sort(describe.begin(), describe.end(), larger);
    std::stable_sort(textOnly.begin(), textOnly.end(), larger);

    std::vector<bool> chosen(candidates_.size(), false);
    // A negative cap acts as 0: nothing is chosen and all describe candidates become capped.
    auto left = std::max<std::int64_t>(0, settings_.maxDescribedPerMinute);
    for (const auto* list : {&describe, &textOnly})
        for (const auto k : *list) {
            if (left == 0) break;
            chosen[k] = true;
            --left;
        }

    std::vector<FrameDecision> out;
    out.reserve(candidates_.size());
    // Walks candidates_ by index, not the sorted lists, so the decisions leave in the order the
    // pictures were kept.
    for (std::size_t k = 0; k < candidates_.size(); ++k) {
        auto decision = std::move(candidates_[k]);
        if (chosen[k]) decision.use = FrameDecision::Use::describe;
        else if (decision.use == FrameDecision::Use::describe) decision.use = FrameDecision::Use::capped;
        out.push_back(std::move(decision));
    }
    candidates_.clear();
    return out;
}

std::vector<FrameDecision> FrameFunnel::finish()
{
    // Resolved into a local first, then placed after whatever handOut still holds from earlier
    // minutes, which keeps the minutes in order.
    auto last = resolveMinute();
    auto out = handOut(std::nullopt);
    out.insert(out.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
    return out;
}

std::optional<std::vector<std::uint8_t>> FrameFunnel::jpeg(const Image& picture, std::int64_t maxDimension, double quality)
{
    return JPEGEncoder::encode(picture, maxDimension, quality);
}

FrameFunnel::ReadText FrameFunnel::readText(const Image& picture, std::stop_token token)
{
    const auto observations = TextRecognizer::recognize(picture, token);
    ReadText result;
    double coverage = 0, confidence = 0;
    for (const auto& observation : observations) {
        // Boxes without a candidate still count as covered area. Overlapping boxes are counted
        // twice, which is why the sum is capped at 1 below.
        coverage += std::abs(observation.boundingBox.width * observation.boundingBox.height);
        if (!observation.candidate) continue;
        if (result.lines > 0) result.text += "\n";
        result.text += observation.candidate->string;
        confidence += observation.candidate->confidence;
        ++result.lines;
    }
    result.coverage = std::min(1.0, coverage);
    // The mean over the lines read: 0.9 and 0.7 give 0.8. Without lines it is 1, which also avoids
    // dividing by zero.
    result.confidence = result.lines > 0 ? confidence / double(result.lines) : 1.0;
    return result;
}

// Reduces each line to its lowercase letters and digits, so changes in case, spacing or
// punctuation don't look like new text: "Step 1: Go!" becomes "step1go". Lines left with fewer
// than three characters are dropped, and the set merges repeated ones.
std::set<std::string> FrameFunnel::normalizedLines(std::string_view text)
{
    std::set<std::string> result;
    auto take = [&](std::string_view piece) {
        if (piece.empty()) return;
        const auto lower = UnicodeText::lowercased(piece);
        std::string kept;
        for (std::size_t position = 0; position < lower.size();) {
            const auto start = position;
            // nextScalar moves position past the scalar, so start to position are exactly its
            // bytes.
            if (UnicodeText::isAlphanumeric(UnicodeText::nextScalar(lower, position)))
                kept.append(lower, start, position - start);
        }
        if (UnicodeText::characterCount(kept) >= 3) result.insert(std::move(kept));
    };
    std::size_t pieceStart = 0;
    for (std::size_t position = 0; position < text.size();) {
        const auto start = position;
        const auto scalar = UnicodeText::nextScalar(text, position);
        if (!isLineBreak(scalar)) continue;
        take(text.substr(pieceStart, start - pieceStart));
        pieceStart = position; // CR LF is two breaks with an empty piece between
    }
    // The last line has no break after it and would be lost without this call.
    take(text.substr(pieceStart));
    return result;
}

// Tells whether the new lines differ enough to keep the picture. Grown means every old line
// counted is still there, whole or as the start of a longer one, so the older picture can be
// replaced; changed means some are gone and both are kept.
std::optional<FrameFunnel::TextChange> FrameFunnel::textChange(const std::set<std::string>& from,
                                                                const std::set<std::string>& to,
                                                                const FrameFunnelSettings& settings)
{
    const auto& o = from;
    const auto& n = to;
    if (std::int64_t(n.size()) < settings.textLines) return std::nullopt;

    // New-text rule.
    std::size_t fresh = 0;
    for (const auto& line : n)
        if (!o.contains(line)) ++fresh;
    // The share is taken of the new lines: 3 fresh out of 4 is 0.75. Too few old lines, or a share
    // below the setting, leads on to the grown-text rule.
    if (std::int64_t(o.size()) >= settings.textCheckLines && !n.empty()
        && double(fresh) / double(n.size()) >= settings.newTextShare) {
        const bool allKept = std::all_of(o.begin(), o.end(), [&](const std::string& old) {
            return std::any_of(n.begin(), n.end(), [&](const std::string& line) { return beginsWith(line, old); });
        });
        return allKept ? TextChange::grown : TextChange::changed;
    }

    // Grown-text rule.
    const auto o6 = longLines(o);
    const auto n6 = longLines(n);
    std::size_t survivors = 0;
    for (const auto& old : o6)
        if (n6.contains(old)
            || std::any_of(n6.begin(), n6.end(), [&](const std::string& line) { return beginsWith(line, old); }))
            ++survivors;
    // Without long old lines there is no share to compute, and the test is passed over instead of
    // dividing by zero.
    if (!o6.empty() && double(survivors) / double(o6.size()) < settings.grownTextKept) return std::nullopt;
    // The gain asked for rises with the old text: 5 long lines need 1 more, 8 need 2, and 25 need
    // 3.
    const auto need = o6.size() < 6 ? std::int64_t(1)
                                    : std::max<std::int64_t>(2, std::int64_t(std::ceil(0.1 * double(o6.size()))));
    std::int64_t freshLong = 0;
    for (const auto& line : n6)
        if (!o6.contains(line)) ++freshLong;
    // Lost lines are set against fresh ones. With 10 old lines, 9 survivors and 3 fresh, net is 3
    // - 1 = 2, which meets the need of 2, and the lost line makes it changed. A line typed
    // further, "install" to "installing", both survives and counts as fresh, so it adds 1.
    const auto net = freshLong - (std::int64_t(o6.size()) - std::int64_t(survivors));
    if (net < need) return std::nullopt;
    return survivors == o6.size() ? TextChange::grown : TextChange::changed;
}

} // namespace BrevitorKit
