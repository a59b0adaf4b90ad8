/*
 * Checks a table of model prices: how it is read from a JSON file, written back, and used to price
 * a list of calls. Loading either gives a whole table or throws, with a DecodingError for content
 * that does not fit and a filesystem_error for a file that cannot be read. cost finds the model by
 * its exact name, picks the normal or the long-context prices for each call from its own input
 * count, and adds the calls up. An unknown model or a missing count gives no cost at all, which
 * the tests keep apart from a cost of 0.
 */
#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/Eval/PriceTable.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace BrevitorKit;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before the path is returned. Each call overwrites the same prices.json, so a table has to be
// loaded before the next one is written to that folder. Binary mode keeps the bytes as given,
// ill-formed ones included.
std::filesystem::path written(const TemporaryFolder& folder, const std::string& bytes)
{
    const auto path = folder / "prices.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// An empty count means that it is not known, which is not the same as 0 tokens.
CallUsage usage(std::optional<std::int64_t> input, std::optional<std::int64_t> output)
{
    return CallUsage {input, output};
}

// Claude-like prices: 3 and 15 per million, and 6 and 22.5 above 200,000 input tokens.
const PriceTable table {
    .updated = "2025-06",
    .models = {
        {"long", ModelPrice {3, 15, LongContextPrice {200'000, 6, 22.5}}},
        {"plain", ModelPrice {3, 15}},
    },
};

TEST(PriceTable, LoadsThePriceFileAndWritesItBack)
{
    TemporaryFolder folder;
    // The keys "currency", "tier" and "note" are not in the expected table, so unknown keys must
    // be skipped at each level. "sonnet" and "Sonnet" are two models, and a long_context of null
    // counts as none.
    const auto file = written(folder, R"({
        "updated": "June 2025, from the price pages",
        "currency": "USD",
        "models": {
            "sonnet": {"input_per_mtok": 3, "output_per_mtok": 15.0,
                "long_context": {"threshold_input_tokens": 200000, "input_per_mtok": 6, "output_per_mtok": 22.5, "note": 1}},
            "Sonnet": {"input_per_mtok": 0.25, "output_per_mtok": 1.25, "long_context": null},
            "mini": {"input_per_mtok": 0.15, "output_per_mtok": 0.6, "tier": "cheap"},
            "exp": {"input_per_mtok": 1, "output_per_mtok": 2, "long_context": {"threshold_input_tokens": 1e5,
                "input_per_mtok": 2, "output_per_mtok": 4}}
        }})");
    const PriceTable expected {
        .updated = "June 2025, from the price pages",
        .models = {
            {"sonnet", ModelPrice {3, 15, LongContextPrice {200'000, 6, 22.5}}},
            {"Sonnet", ModelPrice {0.25, 1.25}},
            {"mini", ModelPrice {0.15, 0.6}},
            // An integer written with an exponent is still that integer.
            {"exp", ModelPrice {1, 2, LongContextPrice {100'000, 2, 4}}},
        },
    };
    const auto loaded = PriceTable::load(file);
    EXPECT_EQ(loaded, expected);

    // None is left out, not written as null; the written table reads back the same.
    const nlohmann::json json = loaded;
    EXPECT_FALSE(json["models"]["mini"].contains("long_context"));
    EXPECT_EQ(json["models"]["sonnet"]["long_context"],
        nlohmann::json::parse(R"({"threshold_input_tokens": 200000, "input_per_mtok": 6, "output_per_mtok": 22.5})"));
    EXPECT_EQ(json.get<PriceTable>(), expected);
    // The line above reads back the JSON value in memory; this one also goes through its text and
    // a file, where a number could lose digits.
    EXPECT_EQ(PriceTable::load(written(folder, json.dump())), expected);

    EXPECT_EQ(PriceTable::load(written(folder, R"({"updated": "", "models": {}})")), (PriceTable {"", {}}));
    // JSON has no infinity: a table holding one does not write.
    EXPECT_THROW(nlohmann::json(PriceTable {"x", {{"m", ModelPrice {INFINITY, 1}}}}), EncodingError);
    // The check has to reach the nested prices too. nlohmann::json would write NaN as null without
    // an error, and the file would then no longer load.
    EXPECT_THROW(
        nlohmann::json(PriceTable {"x", {{"m", ModelPrice {1, 1, LongContextPrice {1, 1, NAN}}}}}), EncodingError);
}

TEST(PriceTable, FilesThatAreNoPriceTableFailWithTheirKeyPath)
{
    using Kind = DecodingError::Kind;
    // The threshold is pasted in as raw JSON, so the caller decides its type: 200000.5 is a
    // number, and "200000" with its quotes a string.
    const auto lc = [](const std::string& threshold) {
        return R"({"updated": "u", "models": {"m": {"input_per_mtok": 1, "output_per_mtok": 2, "long_context":
            {"threshold_input_tokens": )"
            + threshold + R"(, "input_per_mtok": 1, "output_per_mtok": 2}}}})";
    };
    // 1e400 is too large for a double and fails in the parser, before there is any key to name, so
    // its path is empty. A key that is absent and a key that is null are told apart as keyNotFound
    // and valueNotFound. 9223372036854775808 is one more than a signed 64-bit integer holds, and
    // 1e19 is whole but too large as well; both must be refused, not wrapped or clamped. The empty
    // long_context lacks all three keys, and the threshold is the one reported.
    const struct {
        std::string file;
        Kind kind;
        std::string codingPath;
    } cases[] = {
        {"", Kind::dataCorrupted, ""},
        {"{\"updated\": \"\xFF\", \"models\": {}}", Kind::dataCorrupted, ""},
        {R"({"updated": "u", "models": {"m": {"input_per_mtok": 1e400, "output_per_mtok": 2}}})", Kind::dataCorrupted,
            ""},
        {R"([])", Kind::typeMismatch, ""},
        {R"({"models": {}})", Kind::keyNotFound, "updated"},
        {R"({"updated": 2025, "models": {}})", Kind::typeMismatch, "updated"},
        {R"({"updated": "u"})", Kind::keyNotFound, "models"},
        {R"({"updated": "u", "models": null})", Kind::valueNotFound, "models"},
        {R"({"updated": "u", "models": [{"input_per_mtok": 1, "output_per_mtok": 2}]})", Kind::typeMismatch, "models"},
        {R"({"updated": "u", "models": {"m": 3}})", Kind::typeMismatch, "models.m"},
        {R"({"updated": "u", "models": {"m": {"input_per_mtok": 1}}})", Kind::keyNotFound, "models.m.output_per_mtok"},
        {R"({"updated": "u", "models": {"m": {"input_per_mtok": "1.5", "output_per_mtok": 2}}})", Kind::typeMismatch,
            "models.m.input_per_mtok"},
        {R"({"updated": "u", "models": {"m": {"input_per_mtok": 1, "output_per_mtok": 2, "long_context": 5}}})",
            Kind::typeMismatch, "models.m.long_context"},
        {R"({"updated": "u", "models": {"m": {"input_per_mtok": 1, "output_per_mtok": 2, "long_context": {}}}})",
            Kind::keyNotFound, "models.m.long_context.threshold_input_tokens"},
        {lc("200000.5"), Kind::typeMismatch, "models.m.long_context.threshold_input_tokens"},
        {lc("9223372036854775808"), Kind::typeMismatch, "models.m.long_context.threshold_input_tokens"},
        {lc("1e19"), Kind::typeMismatch, "models.m.long_context.threshold_input_tokens"},
        {lc("\"200000\""), Kind::typeMismatch, "models.m.long_context.threshold_input_tokens"},
        {lc("null"), Kind::valueNotFound, "models.m.long_context.threshold_input_tokens"},
    };
    TemporaryFolder folder;
    for (const auto& [file, kind, codingPath] : cases) {
        try {
            PriceTable::load(written(folder, file));
            ADD_FAILURE() << file << " loaded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << file;
            EXPECT_EQ(error.codingPath(), codingPath) << file;
        }
    }
    // The extremes of a threshold that does fit.
    EXPECT_EQ(
        PriceTable::load(written(folder, lc("9223372036854775807"))).models.at("m").longContext->thresholdInputTokens,
        largest);
    // The sign is not checked on loading: any signed 64-bit value is a valid threshold.
    EXPECT_EQ(
        PriceTable::load(written(folder, lc("-9223372036854775808"))).models.at("m").longContext->thresholdInputTokens,
        std::numeric_limits<std::int64_t>::min());

    // The system's failure, with the path and the cause.
    for (const auto& [path, cause] : {std::pair {folder / "missing.json", std::errc::no_such_file_or_directory},
             std::pair {folder.path(), std::errc::is_a_directory}}) {
        // On Linux a folder can be opened for reading and fails only when it is read, so a check
        // after opening alone would miss the second case.
        try {
            PriceTable::load(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const std::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.path1(), path);
            EXPECT_EQ(error.code(), std::make_error_code(cause)) << path;
        }
    }
}

TEST(PriceTable, PricesEachCallOnItsOwn)
{
    // Above the threshold the whole call is charged at the higher prices, not just the tokens
    // beyond it: the input costs 0.60 at 200,000 tokens and 1.200006 at 200,001. Two calls of
    // 150,000 stay at the lower price although they add up to 300,000. With no calls a known model
    // costs 0, while an unknown one still has no cost.
    const struct {
        std::string model;
        std::vector<CallUsage> usages;
        std::optional<double> cost;
    } cases[] = {
        {"plain", {usage(1'000'000, 0)}, 3.0},
        {"plain", {usage(0, 2'000)}, 0.03},
        {"plain", {}, 0.0},
        {"Plain", {usage(1, 1)}, std::nullopt},
        {"plai", {usage(1, 1)}, std::nullopt},
        {"", {}, std::nullopt},
        // The threshold is strict, and for each call by itself.
        {"long", {usage(200'000, 1'000)}, 3.0 * 200'000 / 1e6 + 15.0 * 1'000 / 1e6},
        {"long", {usage(200'001, 1'000)}, 6.0 * 200'001 / 1e6 + 22.5 * 1'000 / 1e6},
        {"long", {usage(150'000, 0), usage(150'000, 0)}, 0.45 + 0.45},
        {"long", {usage(150'000, 10), usage(250'000, 10)}, (0.45 + 15.0 * 10 / 1e6) + (1.5 + 22.5 * 10 / 1e6)},
        {"plain", {usage(50'000'000, 0)}, 150.0},
        // A call without a count makes the whole cost unknown, not 0.
        {"plain", {usage(10, 10), usage(10, std::nullopt), usage(10, 10)}, std::nullopt},
        {"long", {usage(std::nullopt, 10)}, std::nullopt},
        {"plain", {usage(std::nullopt, std::nullopt)}, std::nullopt},
    };
    for (const auto& [model, usages, cost] : cases) {
        // Doubles are compared exactly, so the expected values are written as sums in the order of
        // the calculation: input plus output for each call, then call after call.
        EXPECT_EQ(table.cost(model, usages), cost) << model << " " << usages.size();
    }
    EXPECT_EQ((PriceTable {"u", {}}).cost("plain", {}), std::nullopt);
}

TEST(PriceTable, ExtremeNumbersGiveADouble)
{
    const PriceTable extremes {
        .updated = "",
        .models = {
            {"huge", ModelPrice {1e308, 1e308}},
            {"negative", ModelPrice {-3, -15, LongContextPrice {-1, -6, -30}}},
            {"edge", ModelPrice {1, 1, LongContextPrice {largest, 2, 2}}},
        },
    };
    // The product is beyond the range of a double and comes back as infinity; nothing is thrown.
    EXPECT_EQ(extremes.cost("huge", {usage(largest, largest)}), INFINITY);
    // Prices and counts are taken as they are, signs included.
    EXPECT_EQ(extremes.cost("negative", {usage(0, 1'000'000)}), -30.0);
    // The threshold here is -1. An input of 0 lies above it and gets the long-context prices, as
    // in the line before; an input of -1 only equals it and gets the normal ones.
    EXPECT_EQ(extremes.cost("negative", {usage(-1, 1'000'000)}), -15.0 + -3.0 * -1 / 1e6);
    // An input equal to the threshold stays at the price of 1, so the result is about three times
    // the largest count, divided by a million. Adding the counts as 64-bit integers would overflow
    // already within the first call.
    const auto nearTop = extremes.cost("edge", {usage(largest, largest), usage(largest - 1, 0)});
    // Stops the test if there is no cost, since the lines below read the value and doing so on an
    // empty optional is undefined.
    ASSERT_TRUE(nearTop);
    EXPECT_TRUE(std::isfinite(*nearTop));
    EXPECT_DOUBLE_EQ(*nearTop, 3 * 9223372036854.775807);
}

TEST(PriceTable, AMillionModelsLoad)
{
    std::string file = R"({"updated": "u", "models": {)";
    constexpr int count = 1'000'000;
    // The price of each model is its number, so a result shows which entry was found: a million
    // input tokens of m999999 cost 999999. Searching a plain list for duplicates at each insertion
    // would take some 500 billion comparisons.
    for (int i = 0; i < count; ++i) {
        if (i > 0) file += ',';
        file += "\"m" + std::to_string(i) + R"(": {"input_per_mtok": )" + std::to_string(i)
            + R"(, "output_per_mtok": 1})";
    }
    file += "}}";
    TemporaryFolder folder;
    const auto loaded = PriceTable::load(written(folder, file));
    ASSERT_EQ(loaded.models.size(), std::size_t(count));
    EXPECT_EQ(loaded.cost("m999999", {usage(1'000'000, 0)}), 999999.0);
}

} // namespace
