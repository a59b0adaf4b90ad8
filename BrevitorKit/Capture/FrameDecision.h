#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// The frame funnel's verdict on one picture.
struct FrameDecision {
    // What happens to the picture. Stored by its raw text.
    enum class Use {
        skipped,  // not kept: blank, too similar or too soon
        textOnly, // a kept text screen not chosen for description: only its text is used
        describe, // kept and chosen to be described by the server
        capped,   // kept, not a text screen, over the minute's limit
    };

    double time = 0;                              // recording seconds, pauses left out
    std::optional<double> distance;               // from the last kept picture; none when blank or first
    Use use = Use::skipped;
    std::string text;                             // recognised lines joined by "\n"; empty unless kept
    double textCoverage = 0;                      // 0 … 1; 0 unless kept
    std::int64_t textLines = 0;                   // 0 unless kept
    std::optional<std::vector<std::uint8_t>> jpeg; // for the server; none unless kept, or when encoding failed

    bool isKept() const { return use != Use::skipped; }
    bool operator==(const FrameDecision&) const = default;
};

// "skipped", "textOnly", "describe" or "capped".
std::string_view rawValue(FrameDecision::Use use);
// The use of that exact raw text; none for any other text.
std::optional<FrameDecision::Use> frameDecisionUse(std::string_view rawValue);

// Encoded as its raw text; decoding any other value throws nlohmann::json::exception.
void to_json(nlohmann::json& json, FrameDecision::Use use);
void from_json(const nlohmann::json& json, FrameDecision::Use& use);

} // namespace BrevitorKit
