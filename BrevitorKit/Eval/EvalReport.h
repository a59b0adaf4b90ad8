#pragma once

#include "BrevitorKit/Eval/EvalRow.h"

#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// The Markdown report of a runs table: one line per backend and chunk mode (documents that
// succeeded, median latency, mean cost, mean judge and human scores, truncations), then the
// median latency per document kind. Numbers are in the C locale; a missing value is "–".
class EvalReport {
public:
    EvalReport() = delete;

    // The report's lines joined with line feeds, none after the last. Groups and document kinds
    // come in the order of their first rows. The empty list gives the headings alone.
    static std::string markdown(const std::vector<EvalRow>& rows);

private:
    struct Group {
        std::string backend;
        std::string mode;

        bool operator==(const Group&) const = default;
    };

    static std::vector<Group> orderedGroups(const std::vector<EvalRow>& rows);
    static std::optional<double> median(std::vector<double> values);
};

} // namespace BrevitorKit
