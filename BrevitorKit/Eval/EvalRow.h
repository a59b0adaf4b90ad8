#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// One row of the runs table: one evaluated document in one run. Written as the cells of
// `fields()` under the column names of `header`, and read back by column name.
struct EvalRow {
    std::string runID;
    std::string timestamp;
    std::string machine;
    std::string backendID;
    std::optional<std::string> model;
    std::string docID;
    std::string docKind;
    std::int64_t docTokens;
    std::string chunkMode;
    std::int64_t chunks;
    std::int64_t calls;
    double latencySeconds;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<double> costUSD;
    bool truncated;
    std::optional<std::string> error;
    std::optional<std::int64_t> judgeScore;
    std::optional<std::string> judgeNotes;
    std::optional<std::int64_t> humanScore;
    std::string summaryPath;

    EvalRow(std::string runID, std::string timestamp, std::string machine, std::string backendID,
        std::optional<std::string> model, std::string docID, std::string docKind, std::int64_t docTokens,
        std::string chunkMode, std::int64_t chunks, std::int64_t calls, double latencySeconds,
        std::optional<std::int64_t> inputTokens, std::optional<std::int64_t> outputTokens,
        std::optional<double> costUSD, bool truncated, std::optional<std::string> error,
        std::optional<std::int64_t> judgeScore, std::optional<std::string> judgeNotes,
        std::optional<std::int64_t> humanScore, std::string summaryPath);

    // The 21 column names, in the order of the fields.
    static const std::vector<std::string> header;

    // The cells in the order of `header`: texts unchanged, integers in decimal, the latency as
    // "%.2f" and the cost as "%.6f" in the C locale, "true" or "false", and "" for an absent value.
    std::vector<std::string> fields() const;

    // The row of `fields` under the column names of `header` (the first of a repeated name
    // counts; unknown names are passed over; a cell beyond the end of `fields` is empty). None
    // when a required column is missing or a number cell does not read.
    static std::optional<EvalRow> read(const std::vector<std::string>& fields, const std::vector<std::string>& header);

    bool operator==(const EvalRow&) const = default;
};

} // namespace BrevitorKit
