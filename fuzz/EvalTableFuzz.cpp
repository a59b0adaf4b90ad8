// The runs table over any bytes: every row of the text, taking the first as the header, reads
// as a row or as none without a crash; a row read writes cells that read back to the same
// cells; and the line of any non-empty list of cells parses back to exactly that row.
#include "FuzzInput.h"

#include "BrevitorKit/Eval/CSV.h"
#include "BrevitorKit/Eval/EvalRow.h"

#include <string>
#include <vector>

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto rows = CSV::parse(text);
    FUZZ_CHECK(rows.size() <= text.size());
    std::string written;
    for (const auto& row : rows) {
        FUZZ_CHECK(!row.empty());
        written += CSV::line(row);
    }
    FUZZ_CHECK(CSV::parse(written) == rows);

    if (!rows.empty()) {
        const auto& header = rows.front();
        for (std::size_t index = 1; index < rows.size(); ++index) {
            const auto row = EvalRow::read(rows[index], header);
            if (!row) continue;
            const auto fields = row->fields();
            FUZZ_CHECK(fields.size() == EvalRow::header.size());
            const auto again = EvalRow::read(fields, EvalRow::header);
            FUZZ_CHECK(again.has_value());
            FUZZ_CHECK(again->fields() == fields);
        }
    }

    // The same bytes as cells cut at the unit separator.
    FuzzInput input(data, size);
    std::vector<std::string> cells;
    do {
        cells.emplace_back(input.text());
    } while (!input.rest().empty());
    const auto line = CSV::line(cells);
    FUZZ_CHECK(CSV::parse(line) == std::vector<std::vector<std::string>> {cells});
    return 0;
}
