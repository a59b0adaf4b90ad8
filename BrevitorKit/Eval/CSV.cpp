/*
 * Writes a row of cells as one CSV line and reads CSV text back into rows. Both directions share
 * one set of special characters: a cell holding one of them is written in quotes, and the reader
 * jumps from one to the next, copying the text between in one piece.
 */
#include "BrevitorKit/Eval/CSV.h"

#include <utility>

namespace BrevitorKit::CSV {

namespace {

constexpr std::string_view special = "\n\r\",";

} // namespace

std::string line(const std::vector<std::string>& cells)
{
    std::string text;
    bool first = true;
    for (const auto& cell : cells) {
        if (!first) text += ',';
        first = false;
        if (cell.find_first_of(special) == std::string::npos) {
            text += cell;
            continue;
        }
        text += '"';
        for (const char c : cell) {
            // Doubles a quote inside the cell: `a"b` is written as `"a""b"`.
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    text += '\n';
    return text;
}

std::vector<std::vector<std::string>> parse(std::string_view text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    // Whether anything was read since the last line end: a text ending in one adds no row.
    bool pending = false;
    const auto endRow = [&] {
        row.push_back(std::move(cell));
        // A moved-from string has no promised content, so it is cleared before the next cell is
        // appended to it.
        cell.clear();
        rows.push_back(std::move(row));
        row.clear();
        pending = false;
    };

    std::size_t at = 0;
    while (at < text.size()) {
        pending = true;
        if (quoted) {
            // Everything up to the next double quote belongs to the cell, in one piece.
            const auto quote = text.find('"', at);
            // A quote left open takes the rest of the text, line ends included, as its cell; the
            // row is still added after the loop.
            if (quote == std::string_view::npos) {
                cell.append(text.substr(at));
                break;
            }
            cell.append(text.substr(at, quote - at));
            if (quote + 1 < text.size() && text[quote + 1] == '"') {
                cell += '"';
                at = quote + 2;
            } else {
                // The cell stays open after its closing quote, so `"a"b` reads as "ab".
                quoted = false;
                at = quote + 1;
            }
            continue;
        }
        const auto next = text.find_first_of(special, at);
        if (next == std::string_view::npos) {
            cell.append(text.substr(at));
            break;
        }
        cell.append(text.substr(at, next - at));
        at = next + 1;
        switch (text[next]) {
        case '\r':
            // Takes CRLF as one line end; otherwise the line feed would add a row with one empty
            // cell.
            if (at < text.size() && text[at] == '\n') ++at;
            endRow();
            break;
        case '\n': endRow(); break;
        // A quote opens a quoted stretch anywhere in a cell, so `a"b,c"` is the single cell
        // "ab,c".
        case '"': quoted = true; break;
        default:
            row.push_back(std::move(cell));
            cell.clear();
            break;
        }
    }
    // Adds a last row that has no line end: "a," gives "a" and an empty cell, while empty text
    // gives no rows.
    if (pending) endRow();
    return rows;
}

} // namespace BrevitorKit::CSV
