#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace BrevitorKit {

// The proportions of a PDF file that decide how long poppler takes to open it, read from its
// bytes without poppler, outside its streams: the longest string object and how many
// cross-reference entries the file declares. Poppler checks every 128 bytes of a string in a
// numbered object against the whole cross-reference table, so a title of megabytes behind a
// large table holds it for minutes before the first page.
class PDFShape {
public:
    // A string of more than this many bytes is out of all proportion, whatever the table.
    static constexpr std::size_t largestString = 1 << 20;
    // The most 128-byte pieces of the longest string times cross-reference entries that is
    // allowed: a few seconds of poppler's checking at most.
    static constexpr std::uint64_t largestCheckingWork = std::uint64_t(1) << 27;

    // Reads the next bytes of the file, in order.
    void feed(std::string_view bytes);

    // The shape of a whole regular file, read in blocks; none when it cannot be read. Reading
    // stops early once a string is out of all proportion.
    static std::optional<PDFShape> measure(const std::filesystem::path& path);

    // The bytes of the longest literal or hexadecimal string seen, escapes included; a string
    // still open at the end counts to the end.
    std::size_t longestString() const { return longest_ > current_ ? longest_ : current_; }
    // The most cross-reference entries declared: by a table's subsections, a /Size entry, or
    // the highest object number seen.
    std::uint64_t entries() const { return entries_; }
    // Whether poppler may open the file without spending minutes on its proportions.
    bool withinProportion() const;

private:
    enum class State { normal, comment, literal, afterLess, hex, stream };
    enum class Table { none, first, count, entries };

    void endToken();
    void endString();
    // A delimiter or string between tokens: no "N G obj" or "/Size N" runs across it.
    void breakPattern();

    State state_ = State::normal;
    // The token being read: a keyword, number or name; only its first bytes are kept.
    char token_[16] = {};
    std::size_t tokenLength_ = 0;
    bool tokenTooLong_ = false;
    // The two tokens before it, when they were integers (for "N G obj").
    std::uint64_t previous_[2] = {};
    bool previousIsInteger_[2] = {};
    bool afterSize_ = false;
    // Inside a cross-reference table: which part comes next and how many entry tokens are left.
    Table table_ = Table::none;
    std::uint64_t tableFirst_ = 0;
    std::uint64_t tokensLeft_ = 0;

    int depth_ = 0;
    bool escaped_ = false;
    std::size_t current_ = 0;
    std::size_t longest_ = 0;
    // How much of "endstream" the last bytes of a stream matched.
    std::size_t matched_ = 0;
    std::uint64_t entries_ = 0;
};

} // namespace BrevitorKit
