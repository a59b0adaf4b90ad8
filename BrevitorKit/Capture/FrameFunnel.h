#pragma once

#include "BrevitorKit/Capture/ChangedRegion.h"
#include "BrevitorKit/Capture/FeaturePrint.h"
#include "BrevitorKit/Capture/FrameDecision.h"
#include "BrevitorKit/Capture/FrameFunnelSettings.h"
#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// A time the funnel cannot place: not a finite number of seconds.
class FrameFunnelError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Decides, picture by picture, which pictures of a recording matter: a picture is kept when
// it changed as a whole, in one part, or in its text since the last kept one, and at least
// minSecondsBetweenKept after it. Kept pictures wait for the end of their minute; then the
// most different ones, up to the minute's limit, are chosen to be described.
// Not safe for concurrent use: one task drives a funnel, one call at a time.
class FrameFunnel {
public:
    enum class TextChange {
        changed, // the text differs and some of the old text is gone
        grown,   // all of the old text is still there and more was added
    };

    struct ReadText {
        std::string text; // lines joined by "\n"
        double coverage = 0;
        std::int64_t lines = 0;
        double confidence = 1;

        bool operator==(const ReadText&) const = default;
    };

    // Reads the text of a picture; may throw. readText is the standard one.
    using TextReader = std::function<ReadText(const Image& picture, std::stop_token token)>;

    // The changed-part search: thumbnails, the one changed rectangle between two of them, and
    // cutting a picture to it. An empty thumbnail function stands for the area-averaged
    // thumbnail the feature print is taken from, so that one reduction of a picture serves both.
    struct RegionSearch {
        std::function<std::optional<LumaThumbnail>(const Image&, std::int64_t longestSide)> thumbnail;
        std::function<std::optional<Rect>(const LumaThumbnail& from, const LumaThumbnail& to,
                                          const ChangedRegion::Settings& settings)>
            find;
        std::function<std::optional<Image>(const Image& picture, const Rect& rect)> crop;

        static RegionSearch standard();
    };

    struct KeptPart {
        Rect area;
        FeaturePrint print;
    };

    // The side of the thumbnails the changed-part search compares.
    static constexpr std::int64_t thumbnailSide = 160;

    explicit FrameFunnel(FrameFunnelSettings settings, TextReader reader = &FrameFunnel::readText,
                         RegionSearch search = RegionSearch::standard());

    const FrameFunnelSettings& settings() const { return settings_; }
    // The time of the last kept picture, once there is one.
    std::optional<double> lastChange() const;

    // Judges the picture at `time` (recording seconds, increasing from call to call). Returns
    // the decisions of earlier minutes when this picture starts a new minute, then this
    // picture's own decision when it is skipped; a kept picture's decision comes later.
    // Throws FrameFunnelError for a time that is not finite, and what the text reader or
    // the stop token throw. Decisions resolved by a call that then fails are not lost: they
    // lead the next call that returns, or finish().
    std::vector<FrameDecision> add(const Image& picture, double time, std::stop_token token = {});
    // Resolves the candidates still waiting; called once at the end.
    std::vector<FrameDecision> finish();

    // A JPEG of the picture for the server, longest side at most maxDimension, never enlarged.
    static std::optional<std::vector<std::uint8_t>> jpeg(const Image& picture, std::int64_t maxDimension, double quality);
    // The picture's text with Tesseract: lines, coverage (sum of line boxes, at most 1) and
    // mean confidence (1 when nothing was read).
    static ReadText readText(const Image& picture, std::stop_token token = {});
    // The lines of a text, lower-cased, with only letters, marks and numbers kept, of at
    // least 3 characters.
    static std::set<std::string> normalizedLines(std::string_view text);
    // Whether the text changed from old lines to new lines enough to keep a picture.
    static std::optional<TextChange> textChange(const std::set<std::string>& from, const std::set<std::string>& to,
                                                const FrameFunnelSettings& settings);

    // The state of the run, for the pipeline's statistics and for tests.
    const std::optional<FeaturePrint>& lastKeptPrint() const { return lastKeptPrint_; }
    const std::optional<Image>& lastKeptImage() const { return lastKeptImage_; }
    const std::optional<LumaThumbnail>& lastKeptThumbnail() const { return lastKeptThumbnail_; }
    const std::optional<KeptPart>& lastKeptPart() const { return lastKeptPart_; }
    double lastKeptTime() const { return lastKeptTime_; }
    const std::set<std::string>& lastKeptLines() const { return lastKeptLines_; }
    double lastTextCheck() const { return lastTextCheck_; }
    const std::vector<FrameDecision>& candidates() const { return candidates_; }
    std::int64_t minute() const { return minute_; }
    // How many crops of the last kept picture were printed for the changed-part comparison.
    std::int64_t keptPartPrints() const { return keptPartPrints_; }

private:
    struct Picture {
        const Image& image;
        double time;
        FeaturePrint print;
        std::optional<LumaThumbnail> thumbnail;
    };

    std::optional<double> partDistance(const Image& picture, const std::optional<LumaThumbnail>& thumbnail);
    std::optional<TextChange> newText(const Image& picture, double time, std::stop_token token);
    std::vector<FrameDecision> resolveMinute();
    void keep(Picture& picture, std::optional<double> distance, bool replacesLast, std::stop_token token);
    std::vector<FrameDecision> handOut(std::optional<FrameDecision> own);

    FrameFunnelSettings settings_;
    std::optional<FeaturePrint> lastKeptPrint_;
    std::optional<Image> lastKeptImage_;
    std::optional<LumaThumbnail> lastKeptThumbnail_;
    std::optional<KeptPart> lastKeptPart_;
    double lastKeptTime_ = -std::numeric_limits<double>::infinity();
    std::set<std::string> lastKeptLines_;
    double lastTextCheck_ = -std::numeric_limits<double>::infinity();
    std::vector<FrameDecision> candidates_;
    std::int64_t minute_ = 0;

    TextReader reader_;
    RegionSearch search_;
    std::vector<FrameDecision> resolved_; // resolved, not yet handed out
    std::int64_t keptPartPrints_ = 0;
};

} // namespace BrevitorKit
