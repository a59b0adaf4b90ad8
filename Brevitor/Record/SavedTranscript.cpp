/*
 * Cuts a saved transcript at blank lines and turns the pieces into rows in text order, with
 * addRow() deciding for each piece whether it carries a time.
 */
#include "Brevitor/Record/SavedTranscript.h"

#include "BrevitorKit/Input/TextLines.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/ChapterTimestamps.h"

namespace Brevitor::SavedTranscript {

namespace {

// Appends at most one row. A bracket that is not closed, or in which no time is found, stays in
// the text and the row gets time 0.
void addRow(std::string_view piece, std::vector<Row>& rows)
{
    const std::string_view trimmed = BrevitorKit::UnicodeText::trimmed(piece);
    if (trimmed.empty()) return;
    if (trimmed.front() == '[') {
        const auto close = trimmed.find(']');
        if (close != std::string_view::npos) {
            const auto times = BrevitorKit::ChapterTimestamps::seconds(trimmed.substr(0, close + 1));
            if (!times.empty()) {
                rows.push_back(
                    {times.front(), std::string(BrevitorKit::TextLines::trimmedHorizontal(trimmed.substr(close + 1)))});
                return;
            }
        }
    }
    rows.push_back({0, std::string(trimmed)});
}

} // namespace

std::vector<Row> rows(std::string_view text)
{
    std::vector<Row> rows;
    std::size_t start = 0;
    while (true) {
        const auto blank = text.find("\n\n", start);
        if (blank == std::string_view::npos) {
            addRow(text.substr(start), rows);
            return rows;
        }
        addRow(text.substr(start, blank - start), rows);
        // Text ending in a blank line leaves start at its size, where substr() still validly gives
        // an empty piece, which addRow() drops.
        start = blank + 2;
    }
}

} // namespace Brevitor::SavedTranscript
