#include "BrevitorKit/Eval/PriceTable.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/Eval/EvalCoding.h"

#include <utility>

namespace BrevitorKit {

using namespace JSONCoding;

namespace {

constexpr double million = 1'000'000;

LongContextPrice longContextPrice(const nlohmann::json& json, const std::string& where)
{
    requireObject(json, where);
    const auto threshold = path(where, "threshold_input_tokens");
    const auto count = EvalCoding::exactInteger(required(json, "threshold_input_tokens", where));
    if (!count)
        throw DecodingError(DecodingError::Kind::typeMismatch, threshold, "Expected to decode a 64-bit integer.");
    return LongContextPrice {
        .thresholdInputTokens = *count,
        .inputPerMTok = requiredNumber(json, "input_per_mtok", where),
        .outputPerMTok = requiredNumber(json, "output_per_mtok", where),
    };
}

ModelPrice modelPrice(const nlohmann::json& json, const std::string& where)
{
    requireObject(json, where);
    ModelPrice price {
        .inputPerMTok = requiredNumber(json, "input_per_mtok", where),
        .outputPerMTok = requiredNumber(json, "output_per_mtok", where),
        .longContext = std::nullopt,
    };
    if (const auto* longContext = present(json, "long_context"))
        price.longContext = longContextPrice(*longContext, path(where, "long_context"));
    return price;
}

PriceTable priceTable(const nlohmann::json& json)
{
    requireObject(json, "");
    PriceTable table {.updated = requiredString(json, "updated", ""), .models = {}};
    const auto& models = required(json, "models", "");
    requireObject(models, "models");
    for (const auto& [name, price] : models.items())
        table.models.emplace(name, modelPrice(price, path("models", name)));
    return table;
}

} // namespace

void to_json(nlohmann::json& json, const LongContextPrice& price)
{
    json = nlohmann::json {
        {"threshold_input_tokens", price.thresholdInputTokens},
        {"input_per_mtok", finite(price.inputPerMTok, "input_per_mtok")},
        {"output_per_mtok", finite(price.outputPerMTok, "output_per_mtok")},
    };
}

void from_json(const nlohmann::json& json, LongContextPrice& price) { price = longContextPrice(json, ""); }

// Each record is made whole before it is handed over: a json being made from a value is not
// destroyed when that value's writing throws, so nothing may be written into it before.
void to_json(nlohmann::json& json, const ModelPrice& price)
{
    nlohmann::json made {
        {"input_per_mtok", finite(price.inputPerMTok, "input_per_mtok")},
        {"output_per_mtok", finite(price.outputPerMTok, "output_per_mtok")},
    };
    if (price.longContext) made["long_context"] = *price.longContext;
    json = std::move(made);
}

void from_json(const nlohmann::json& json, ModelPrice& price) { price = modelPrice(json, ""); }

void to_json(nlohmann::json& json, const PriceTable& table)
{
    auto models = nlohmann::json::object();
    for (const auto& [name, price] : table.models)
        models[name] = price;
    json = nlohmann::json {{"updated", table.updated}, {"models", std::move(models)}};
}

void from_json(const nlohmann::json& json, PriceTable& table) { table = priceTable(json); }

PriceTable PriceTable::load(const std::filesystem::path& from) { return decode(EvalCoding::contents(from)); }

PriceTable PriceTable::decode(std::string_view bytes) { return priceTable(JSONCoding::parse<nlohmann::json>(bytes)); }

std::optional<double> PriceTable::cost(std::string_view model, const std::vector<CallUsage>& usages) const
{
    const auto found = models.find(model);
    if (found == models.end()) return std::nullopt;
    const auto& price = found->second;
    double total = 0;
    for (const auto& usage : usages) {
        if (!usage.inputTokens || !usage.outputTokens) return std::nullopt;
        const bool longCall = price.longContext && *usage.inputTokens > price.longContext->thresholdInputTokens;
        const double input = longCall ? price.longContext->inputPerMTok : price.inputPerMTok;
        const double output = longCall ? price.longContext->outputPerMTok : price.outputPerMTok;
        total += input * double(*usage.inputTokens) / million + output * double(*usage.outputTokens) / million;
    }
    return total;
}

} // namespace BrevitorKit
