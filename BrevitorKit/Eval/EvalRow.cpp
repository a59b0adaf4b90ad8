/*
 * Converts one evaluation run between its typed form and a row of text cells. Writing follows the
 * fixed column order, while reading finds columns by the names in the given header, so reordered
 * or extra columns are accepted. Absent optionals are written as empty cells, and empty cells read
 * back as absent. Reading is all or nothing: a missing required column or an unreadable number
 * gives no row. Cost and latency are rounded on writing, so a row read back may differ slightly.
 */
#include "BrevitorKit/Eval/EvalRow.h"

#include "BrevitorKit/Eval/EvalNumbers.h"

#include <array>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

namespace BrevitorKit {

// The order must match both Column and fields(): read looks names up by Column's value, and
// fields() emits cells by position.
const std::vector<std::string> EvalRow::header = {
    "run_id",
    "timestamp",
    "machine",
    "backend_id",
    "model",
    "doc_id",
    "doc_kind",
    "doc_tokens",
    "chunk_mode",
    "chunks",
    "calls",
    "latency_s",
    "input_tokens",
    "output_tokens",
    "cost_usd",
    "truncated",
    "error",
    "judge_score",
    "judge_notes",
    "human_score",
    "summary_path",
};

namespace {

// Each value is the index of its name in header, and columnCount is the length read relies on.
// Adding a column means changing header, this list and fields() at the same place. In EvalRow's
// members a bare name such as runID means the field, hence the Column:: prefix.
enum Column : std::size_t {
    runID,
    timestamp,
    machine,
    backendID,
    model,
    docID,
    docKind,
    docTokens,
    chunkMode,
    chunks,
    calls,
    latencySeconds,
    inputTokens,
    outputTokens,
    costUSD,
    truncated,
    error,
    judgeScore,
    judgeNotes,
    humanScore,
    summaryPath,
    columnCount,
};

std::string integerText(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion can't run
    // out of room.
    std::array<char, 24> buffer {};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return std::string(buffer.data(), end);
}

// An empty string and an absent one give the same cell, so the difference is lost once written.
std::string optionalText(const std::optional<std::string>& text) { return text.value_or(""); }

std::string optionalInteger(const std::optional<std::int64_t>& value) { return value ? integerText(*value) : ""; }

// An optional "+" or "-", then one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::int64_t> integer(std::string_view cell)
{
    std::string_view digits = cell;
    if (!cell.empty() && cell.front() == '+') {
        // from_chars doesn't accept a leading plus, so it is removed; in "+-5" the digits then
        // begin with a minus and the loop below refuses it.
        cell.remove_prefix(1);
        digits = cell;
    } else if (!cell.empty() && cell.front() == '-') {
        // The minus stays in cell because from_chars needs it for the sign and for reading the
        // lowest 64-bit value.
        digits = cell.substr(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, problem] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // Digits alone can still overflow: 9223372036854775808 ends here with result_out_of_range.
    if (problem != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
    return value;
}

// A number in C notation spanning the whole cell, the words for infinity and not-a-number
// included; white space, the hexadecimal form and values beyond a double's range do not read.
std::optional<double> real(std::string_view cell)
{
    if (!cell.empty() && cell.front() == '+') {
        cell.remove_prefix(1);
        // Without this, "+-1.5" would read as -1.5 once the plus is gone.
        if (!cell.empty() && cell.front() == '-') return std::nullopt;
    }
    if (cell.empty()) return std::nullopt;
    double value = 0;
    const auto [end, problem] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (problem != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
    return value;
}

} // namespace

EvalRow::EvalRow(std::string runID, std::string timestamp, std::string machine, std::string backendID,
    std::optional<std::string> model, std::string docID, std::string docKind, std::int64_t docTokens,
    std::string chunkMode, std::int64_t chunks, std::int64_t calls, double latencySeconds,
    std::optional<std::int64_t> inputTokens, std::optional<std::int64_t> outputTokens, std::optional<double> costUSD,
    bool truncated, std::optional<std::string> error, std::optional<std::int64_t> judgeScore,
    std::optional<std::string> judgeNotes, std::optional<std::int64_t> humanScore, std::string summaryPath)
    : runID(std::move(runID))
    , timestamp(std::move(timestamp))
    , machine(std::move(machine))
    , backendID(std::move(backendID))
    , model(std::move(model))
    , docID(std::move(docID))
    , docKind(std::move(docKind))
    , docTokens(docTokens)
    , chunkMode(std::move(chunkMode))
    , chunks(chunks)
    , calls(calls)
    , latencySeconds(latencySeconds)
    , inputTokens(inputTokens)
    , outputTokens(outputTokens)
    , costUSD(costUSD)
    , truncated(truncated)
    , error(std::move(error))
    , judgeScore(judgeScore)
    , judgeNotes(std::move(judgeNotes))
    , humanScore(humanScore)
    , summaryPath(std::move(summaryPath))
{
}

std::vector<std::string> EvalRow::fields() const
{
    return {
        runID,
        timestamp,
        machine,
        backendID,
        optionalText(model),
        docID,
        docKind,
        integerText(docTokens),
        chunkMode,
        integerText(chunks),
        integerText(calls),
        EvalNumbers::fixed(latencySeconds, 2),
        optionalInteger(inputTokens),
        optionalInteger(outputTokens),
        costUSD ? EvalNumbers::fixed(*costUSD, 6) : "",
        truncated ? "true" : "false",
        optionalText(error),
        optionalInteger(judgeScore),
        optionalText(judgeNotes),
        optionalInteger(humanScore),
        summaryPath,
    };
}

std::optional<EvalRow> EvalRow::read(const std::vector<std::string>& fields, const std::vector<std::string>& header)
{
    // Where each known column is, by its first occurrence in the header.
    std::array<std::optional<std::size_t>, columnCount> positions;
    for (std::size_t index = 0; index < header.size(); ++index) {
        for (std::size_t column = 0; column < columnCount; ++column) {
            // EvalRow::header is the fixed list; the bare name is the parameter, the table's own
            // header.
            if (header[index] != EvalRow::header[column]) continue;
            if (!positions[column]) positions[column] = index;
            break;
        }
    }
    const auto cell = [&](Column column) -> std::optional<std::string_view> {
        const auto position = positions[column];
        if (!position) return std::nullopt;
        // A row shorter than the header reads as if it ended in empty cells: with 21 columns and
        // 20 cells, the last is empty, not missing.
        if (*position >= fields.size()) return std::string_view();
        return std::string_view(fields[*position]);
    };
    const auto optionalCell = [&](Column column) -> std::optional<std::string_view> {
        const auto text = cell(column);
        if (!text || text->empty()) return std::nullopt;
        return text;
    };
    const auto optionalString = [&](Column column) -> std::optional<std::string> {
        const auto text = optionalCell(column);
        return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    };
    // An optional number: absent when its cell is; none (no row) when a present cell does not read.
    const auto optionalNumber = [&](Column column, auto parse, auto& into) {
        // The result tells whether to go on, not whether a number was found: an empty cell gives
        // true, "abc" gives false.
        const auto text = optionalCell(column);
        if (!text) return true;
        into = parse(*text);
        return into.has_value();
    };

    // Only the column has to exist; its cell may be empty. This check must precede text and the
    // final read of truncated, which dereference cell without testing.
    for (const auto column : {Column::runID, Column::timestamp, Column::machine, Column::backendID, Column::docID,
             Column::docKind, Column::chunkMode, Column::summaryPath, Column::truncated})
        if (!cell(column)) return std::nullopt;
    // A text column already known to be there.
    const auto text = [&](Column column) { return std::string(*cell(column)); };

    std::optional<std::int64_t> docTokens, chunks, calls;
    std::optional<double> latency;
    if (const auto text = cell(Column::docTokens)) docTokens = integer(*text);
    if (const auto text = cell(Column::chunks)) chunks = integer(*text);
    if (const auto text = cell(Column::calls)) calls = integer(*text);
    if (const auto text = cell(Column::latencySeconds)) latency = real(*text);
    // Unlike the optional numbers, an empty cell here fails, because integer and real refuse empty
    // text.
    if (!docTokens || !chunks || !calls || !latency) return std::nullopt;

    std::optional<std::int64_t> inputTokens, outputTokens, judgeScore, humanScore;
    std::optional<double> costUSD;
    if (!optionalNumber(Column::inputTokens, integer, inputTokens)
        || !optionalNumber(Column::outputTokens, integer, outputTokens)
        || !optionalNumber(Column::judgeScore, integer, judgeScore)
        || !optionalNumber(Column::humanScore, integer, humanScore) || !optionalNumber(Column::costUSD, real, costUSD))
        return std::nullopt;

    // cell returns views into fields, so text and optionalString copy them into strings the row
    // owns. For truncated, a cell other than exactly "true", such as "TRUE" or an empty one, reads
    // as false.
    return EvalRow(text(Column::runID), text(Column::timestamp), text(Column::machine), text(Column::backendID),
        optionalString(Column::model), text(Column::docID), text(Column::docKind), *docTokens, text(Column::chunkMode),
        *chunks, *calls, *latency, inputTokens, outputTokens, costUSD, *cell(Column::truncated) == "true",
        optionalString(Column::error), judgeScore, optionalString(Column::judgeNotes), humanScore,
        text(Column::summaryPath));
}

} // namespace BrevitorKit
