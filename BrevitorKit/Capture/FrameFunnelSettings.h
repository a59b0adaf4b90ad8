#pragma once

#include "BrevitorKit/Capture/CaptureQuality.h"
#include "BrevitorKit/Capture/ChangedRegion.h"
#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <cstdint>
#include <optional>

namespace BrevitorKit {

// The frame funnel's thresholds. The defaults are those of forQuality for both qualities.
struct FrameFunnelSettings {
    double changeThreshold = 0.5;         // feature-print distance above which a picture (or its changed part) changed
    double minSecondsBetweenKept = 1;     // least recording seconds between two kept pictures
    std::int64_t maxDescribedPerMinute = 12; // most kept pictures per minute to be described (below 0 counts as 0)
    std::int64_t sendDimension = 512;     // longest side of a kept picture's JPEG (below 1: no JPEG)
    std::int64_t textLines = 3;           // least lines of a text screen (with textLinesCoverage) and of a text change
    double textLinesCoverage = 0.06;      // least coverage of a text screen with textLines lines
    double textCoverage = 0.15;           // coverage that alone makes a text screen
    double textConfidence = 0.9;          // least mean confidence of a text screen
    double newTextShare = 0.3;            // least share of new lines for the new-text rule
    double textCheckInterval = 2;         // seconds between text checks while the last kept picture had lines
    double emptyTextCheckInterval = 6;    // the same while it had none
    std::int64_t textCheckLines = 4;      // least old lines for the new-text rule
    double grownTextKept = 0.6;           // least share of old long lines that survive a grown text
    std::optional<ChangedRegion::Settings> region = ChangedRegion::Settings(); // none: no changed-part search

    FrameFunnelSettings() = default;
    FrameFunnelSettings(double changeThreshold, double minSecondsBetweenKept, std::int64_t maxDescribedPerMinute,
                        std::int64_t sendDimension, std::int64_t textLines, double textLinesCoverage, double textCoverage,
                        double textConfidence);

    // The defaults, with the override of BREVITOR_FRAMES when it is valid for this quality.
    static FrameFunnelSettings forQuality(CaptureQuality quality, const EnvironmentLookup& environment = processEnvironment);
    // The override alone: none when BREVITOR_FRAMES is absent, invalid or names no item for the quality.
    static std::optional<FrameFunnelSettings> tried(CaptureQuality quality, const EnvironmentLookup& environment);

    // The text-screen rule.
    bool isText(std::int64_t lines, double coverage, double confidence) const;

    bool operator==(const FrameFunnelSettings&) const = default;
};

} // namespace BrevitorKit
