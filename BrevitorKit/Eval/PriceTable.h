#pragma once

#include "BrevitorKit/Summary/MapReduceBrevitor.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// The second pair of prices of a model, for a call whose input is longer than the threshold.
struct LongContextPrice {
    std::int64_t thresholdInputTokens = 0;
    double inputPerMTok = 0;
    double outputPerMTok = 0;

    bool operator==(const LongContextPrice&) const = default;
};

// A model's prices in US dollars per million tokens.
struct ModelPrice {
    double inputPerMTok = 0;
    double outputPerMTok = 0;
    std::optional<LongContextPrice> longContext = std::nullopt;

    bool operator==(const ModelPrice&) const = default;
};

// The price file: when the prices were revised (free text, never read) and each model's prices
// under its name.
struct PriceTable {
    std::string updated;
    std::map<std::string, ModelPrice, std::less<>> models;

    // The table in the file. Throws std::filesystem::filesystem_error when the file can't be
    // read and DecodingError, with its key path, when its bytes are no price table.
    static PriceTable load(const std::filesystem::path& from);
    // The table in a file's bytes: all of load but the reading.
    static PriceTable decode(std::string_view bytes);

    // What the calls cost in US dollars for `model` (its name matched exactly, case included),
    // each call priced alone: at the long-context prices when its input is above their
    // threshold. 0 for no calls; none for a model without prices or a call without both counts.
    // Nothing is rounded.
    std::optional<double> cost(std::string_view model, const std::vector<CallUsage>& usages) const;

    bool operator==(const PriceTable&) const = default;
};

// Keys "updated", "models"; "input_per_mtok", "output_per_mtok", "long_context" (left out when
// none; null reads as none); "threshold_input_tokens" (an integer: 2e5 reads, 2.5 does not).
// Prices may be integers or decimals; other keys are passed over. A failure throws
// DecodingError with its key path; writing a price that is not finite throws EncodingError.
void to_json(nlohmann::json& json, const LongContextPrice& price);
void from_json(const nlohmann::json& json, LongContextPrice& price);
void to_json(nlohmann::json& json, const ModelPrice& price);
void from_json(const nlohmann::json& json, ModelPrice& price);
void to_json(nlohmann::json& json, const PriceTable& table);
void from_json(const nlohmann::json& json, PriceTable& table);

} // namespace BrevitorKit
