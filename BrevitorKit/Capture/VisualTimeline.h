#pragma once

#include "BrevitorKit/Capture/FrameDecision.h"
#include "BrevitorKit/Capture/ScreenPicture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// One moment the frame funnel settled on.
struct VisualMoment {
    double time = 0;                              // on the recording clock
    FrameDecision::Use use = FrameDecision::Use::textOnly; // textOnly, describe or capped
    std::string text;                             // read on the frame; empty when none
    std::optional<std::filesystem::path> imageURL; // a describe moment's JPEG in the frame folder

    bool operator==(const VisualMoment&) const = default;
};

// What the picture pipeline made of one recording or media file.
struct VisualTimeline {
    std::vector<VisualMoment> moments; // ascending by time
    std::filesystem::path folder;      // the frame folder with the describe moments' JPEGs
    std::int64_t sampled = 0;          // frames offered
    std::int64_t dropped = 0;          // frames offered but never analysed
    std::optional<double> explicitAt;  // the time of the picture moderation blocked
    std::vector<ScreenPicture> pictures; // ascending by time; empty after a block
    std::optional<std::filesystem::path> picturesFolder;

    // The moments to describe, in timeline order.
    std::vector<VisualMoment> described() const;
    // The moments with text, in timeline order.
    std::vector<VisualMoment> textMoments() const;

    // Remove the folders with their contents, following no link; every failure is ignored.
    void deleteFrames() const;
    void deletePictures() const;
    // Frames first, then pictures.
    void deleteFiles() const;

    bool operator==(const VisualTimeline&) const = default;
};

} // namespace BrevitorKit
