#pragma once

#include <optional>
#include <variant>

namespace BrevitorKit {

// The progress report of every transcriber; its callback may be called from any thread.
struct TranscriptionProgress {
    // The on-device speech model is being downloaded; the fraction (0 to 1) is absent
    // while not yet known.
    struct DownloadingModel {
        std::optional<double> fraction;
        bool operator==(const DownloadingModel&) const = default;
    };
    // `done` seconds of a span of `total` seconds have been transcribed.
    struct Transcribing {
        double done = 0;
        double total = 0;
        bool operator==(const Transcribing&) const = default;
    };
    using Kind = std::variant<DownloadingModel, Transcribing>;

    static TranscriptionProgress downloadingModel(std::optional<double> fraction = std::nullopt)
    {
        return {DownloadingModel{fraction}};
    }
    static TranscriptionProgress transcribing(double done, double total) { return {Transcribing{done, total}}; }

    Kind kind;

    bool operator==(const TranscriptionProgress&) const = default;
};

} // namespace BrevitorKit
