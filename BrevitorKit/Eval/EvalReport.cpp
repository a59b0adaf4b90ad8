/*
 * Builds a Markdown report from evaluation rows in two tables. markdown first collects the
 * distinct groups and document kinds, then rescans the rows for the figures, so the work grows
 * with groups times rows, and in the second table with kinds as well. The statistics go through
 * optionals: a group with no usable value yields none, which formatted turns into a dash. Nothing
 * is kept between calls.
 */
#include "BrevitorKit/Eval/EvalReport.h"

#include "BrevitorKit/Eval/EvalNumbers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace BrevitorKit {

namespace {

// U+2013 EN DASH.
const std::string missing = "\u2013";

std::string formatted(const std::optional<double>& value, int precision)
{
    return value ? EvalNumbers::fixed(*value, precision) : missing;
}

std::optional<double> mean(const std::vector<double>& values)
{
    // Without this an empty list would give 0/0, which is NaN, instead of a missing value.
    if (values.empty()) return std::nullopt;
    double sum = 0;
    for (const double value : values)
        sum += value;
    return sum / double(values.size());
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) text += separator;
        text += pieces[index];
    }
    return text;
}

} // namespace

std::vector<EvalReport::Group> EvalReport::orderedGroups(const std::vector<EvalRow>& rows)
{
    std::vector<Group> groups;
    for (const auto& row : rows) {
        Group key {row.backendID, row.chunkMode};
        // A linear search keeps first-seen order, which a sorted or hashed set would lose. key may
        // be moved only after the search has compared it.
        if (std::find(groups.begin(), groups.end(), key) == groups.end()) groups.push_back(std::move(key));
    }
    return groups;
}

std::optional<double> EvalReport::median(std::vector<double> values)
{
    if (values.empty()) return std::nullopt;
    // A latency read as "nan" has no place among the others; it sorts after them, so the sort
    // keeps a strict order whatever the table holds.
    std::sort(values.begin(), values.end(), [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    // For {4, 1, 3, 2} the sorted list is 1, 2, 3, 4 and middle is 2, so the result is (2 + 3) *
    // 0.5 = 2.5; for three values middle is 1, the second.
    const auto middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) * 0.5;
}

std::string EvalReport::markdown(const std::vector<EvalRow>& rows)
{
    const auto groups = orderedGroups(rows);
    std::vector<std::string> kinds;
    for (const auto& row : rows)
        if (std::find(kinds.begin(), kinds.end(), row.docKind) == kinds.end()) kinds.push_back(row.docKind);

    // The presence of an error decides, not its content: even an empty error text marks the row as
    // failed.
    const auto succeeded = [](const EvalRow& row) { return !row.error.has_value(); };
    // The values of `pick` over the group's succeeded rows that have one.
    const auto values = [&](const Group& group, const std::function<std::optional<double>(const EvalRow&)>& pick) {
        std::vector<double> picked;
        for (const auto& row : rows) {
            // Failed rows are left out of the latency, cost and scores, so a fast failure can't
            // pull a median down.
            if (row.backendID != group.backend || row.chunkMode != group.mode || !succeeded(row)) continue;
            if (const auto value = pick(row)) picked.push_back(*value);
        }
        return picked;
    };
    const auto score = [](const std::optional<std::int64_t>& value) {
        return value ? std::optional<double>(double(*value)) : std::nullopt;
    };

    std::vector<std::string> lines = {
        "## By backend",
        "",
        "| Backend | Mode | Docs ok | Median latency (s) | Mean cost ($) | Mean judge | Mean human | Truncated |",
        "|---|---|---|---|---|---|---|---|",
    };
    for (const auto& group : groups) {
        std::size_t total = 0, ok = 0, truncated = 0;
        for (const auto& row : rows) {
            if (row.backendID != group.backend || row.chunkMode != group.mode) continue;
            // Counted before the success test: three rows with one failure show as 2/3. truncated
            // also includes failed rows.
            ++total;
            if (succeeded(row)) ++ok;
            if (row.truncated) ++truncated;
        }
        const auto latency = median(values(group, [](const EvalRow& row) { return row.latencySeconds; }));
        const auto cost = mean(values(group, [](const EvalRow& row) { return row.costUSD; }));
        // Unscored rows are skipped, not counted as 0: scores 4, none and 5 give 4.50.
        const auto judge = mean(values(group, [&](const EvalRow& row) { return score(row.judgeScore); }));
        const auto human = mean(values(group, [&](const EvalRow& row) { return score(row.humanScore); }));
        lines.push_back("| " + group.backend + " | " + group.mode + " | " + std::to_string(ok) + "/"
            + std::to_string(total) + " | " + formatted(latency, 1) + " | " + formatted(cost, 4) + " | "
            + formatted(judge, 2) + " | " + formatted(human, 2) + " | " + std::to_string(truncated) + " |");
    }

    lines.push_back("");
    lines.push_back("## Median latency by document kind (s)");
    lines.push_back("");
    lines.push_back("| Backend | Mode | " + joined(kinds, " | ") + " |");
    // One rule cell per kind keeps the column count equal to the heading's; two kinds give
    // |---|---|---|---|.
    lines.push_back("|---|---|" + joined(std::vector<std::string>(kinds.size(), "---"), "|") + "|");
    for (const auto& group : groups) {
        std::vector<std::string> cells;
        for (const auto& kind : kinds) {
            // Rows of another kind give none here and are skipped by values, so a group without
            // this kind yields a dash.
            const auto latency = median(values(group, [&](const EvalRow& row) {
                return row.docKind == kind ? std::optional<double>(row.latencySeconds) : std::nullopt;
            }));
            cells.push_back(formatted(latency, 1));
        }
        lines.push_back("| " + group.backend + " | " + group.mode + " | " + joined(cells, " | ") + " |");
    }
    return joined(lines, "\n");
}

} // namespace BrevitorKit
