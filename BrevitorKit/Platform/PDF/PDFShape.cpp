/*
 * Measures a PDF with a byte-by-byte state machine that builds no objects. feed moves between
 * plain tokens, comments, strings and stream data and passes each finished token to endToken,
 * which raises entries_ from table headers, /Size values and object numbers. All progress is kept
 * in members, so a token, string or "endstream" may straddle two calls, provided the blocks come
 * in file order. measure drives this over a whole file, and withinProportion weighs the longest
 * string against the entry count.
 */
#include "BrevitorKit/Platform/PDF/PDFShape.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace BrevitorKit {

namespace {

constexpr std::string_view endstream = "endstream";

bool isWhiteSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
        || c == '%';
}

// How much of "endstream" is matched once `c` follows a match of `matched` bytes.
std::size_t advance(std::size_t matched, char c)
{
    // After "endstre" an "n" fails against "a", falls back to a match of 1 and then gives 2, so
    // "endstrendstream" is still found. `matched` must stay below 9 to index the word, which is
    // why feed resets it on a full match.
    while (true) {
        if (endstream[matched] == c) return matched + 1;
        if (matched == 0) return 0;
        // The only border of a partial match is the "e" that "endstre" ends in.
        matched = matched == 7 ? 1 : 0;
    }
}

} // namespace

void PDFShape::breakPattern()
{
    previousIsInteger_[0] = previousIsInteger_[1] = false;
    afterSize_ = false;
}

void PDFShape::endString()
{
    longest_ = std::max(longest_, current_);
    current_ = 0;
    state_ = State::normal;
    breakPattern();
}

void PDFShape::endToken()
{
    // White space or delimiters in a row arrive with nothing gathered and must leave the table and
    // the pattern as they are.
    if (tokenLength_ == 0) return;
    // The view points into token_, whose bytes stay put until feed stores the next token, so the
    // length can be reset first.
    const std::string_view token(token_, tokenLength_);
    const bool longToken = tokenTooLong_;
    tokenLength_ = 0;
    tokenTooLong_ = false;

    // Sixteen digits at most: anything longer is no count poppler would take.
    bool isInteger = !longToken && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Sixteen digits keep this below 10^16, so neither tableFirst_ + number nor 3 * number below
    // can wrap.
    std::uint64_t number = 0;
    if (isInteger)
        for (const char c : token)
            number = number * 10 + static_cast<std::uint64_t>(c - '0');

    switch (table_) {
    case Table::entries:
        // A word other than an entry's ends a table that declared more entries than it holds.
        if (isInteger || token == "f" || token == "n") {
            if (--tokensLeft_ == 0) table_ = Table::first;
            return;
        }
        // Goes on to the checks below instead of returning, so the word that ends the table is
        // itself still examined.
        table_ = Table::none;
        break;
    case Table::first:
        if (isInteger) {
            tableFirst_ = number;
            table_ = Table::count;
            return;
        }
        table_ = Table::none;
        break;
    case Table::count:
        if (isInteger) {
            // After "xref", "0 3" raises entries_ to at least 3 and expects 9 tokens: an offset, a
            // generation and "f" or "n" for each entry.
            entries_ = std::max(entries_, tableFirst_ + number);
            tokensLeft_ = 3 * number;
            // An empty subsection goes straight to the next header; counting down from zero tokens
            // would wrap.
            table_ = number > 0 ? Table::entries : Table::first;
            return;
        }
        table_ = Table::none;
        break;
    case Table::none: break;
    }

    // The whole token is compared, so "startxref" opens no table.
    if (token == "xref" && !longToken) {
        table_ = Table::first;
        breakPattern();
        return;
    }
    if (token == "stream" && !longToken) {
        state_ = State::stream;
        matched_ = 0;
        breakPattern();
        return;
    }
    // Object numbers start at 0, so "7 0 obj" implies at least 8 entries.
    if (token == "obj" && !longToken && previousIsInteger_[0] && previousIsInteger_[1])
        entries_ = std::max(entries_, previous_[0] + 1);
    // Tested before afterSize_ is set anew, so only the token straight after the name counts as
    // its value.
    if (isInteger && afterSize_) entries_ = std::max(entries_, number);
    afterSize_ = token == "/Size" && !longToken;
    previous_[0] = previous_[1];
    previousIsInteger_[0] = previousIsInteger_[1];
    previous_[1] = number;
    previousIsInteger_[1] = isInteger;
}

void PDFShape::feed(std::string_view bytes)
{
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const char c = *at;
        switch (state_) {
        case State::stream:
            if (matched_ == 0) {
                // Most of a file is stream data: skip to the next "e" at once.
                const auto* next = static_cast<const char*>(std::memchr(at, 'e', static_cast<std::size_t>(end - at)));
                // No "e" is left in this block, so no match can begin in it; the stream state
                // carries over to the next call.
                if (!next) return;
                at = next;
            }
            // Reads *at, not `c`: the skip above may have moved past the byte that `c` holds.
            matched_ = advance(matched_, *at);
            if (matched_ == endstream.size()) {
                matched_ = 0;
                state_ = State::normal;
            }
            break;
        case State::comment:
            if (c == '\r' || c == '\n') state_ = State::normal;
            break;
        case State::literal:
            // Counts first and takes the closing bracket off again: "(a(b)c)" gives 5, since the
            // inner pair only moves depth_ from 1 to 2 and back.
            ++current_;
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '(') {
                ++depth_;
            } else if (c == ')' && --depth_ == 0) {
                --current_;
                endString();
            }
            break;
        // A state of its own, because the byte that tells "<<" from a hexadecimal string may lie
        // in the next block.
        case State::afterLess:
            if (c == '<') {
                state_ = State::normal;
                breakPattern();
                break;
            }
            state_ = State::hex;
            current_ = 0;
            [[fallthrough]];
        case State::hex:
            if (c == '>') {
                endString();
            } else {
                ++current_;
            }
            break;
        case State::normal:
            if (isWhiteSpace(c)) {
                endToken();
            } else if (isDelimiter(c)) {
                endToken();
                // endToken may just have met "stream"; this byte is then read again as stream
                // data, not as a delimiter.
                if (state_ == State::stream) continue;
                switch (c) {
                // A comment does not break the pattern: "/Size", a comment and then "12" on the
                // next line still count as a size.
                case '%': state_ = State::comment; break;
                case '(':
                    state_ = State::literal;
                    depth_ = 1;
                    escaped_ = false;
                    current_ = 0;
                    break;
                case '<': state_ = State::afterLess; break;
                case '/': token_[tokenLength_++] = c; break;
                default: breakPattern(); break;
                }
            } else if (tokenLength_ < sizeof token_) {
                token_[tokenLength_++] = c;
            } else {
                tokenTooLong_ = true;
            }
            break;
        }
        ++at;
    }
}

bool PDFShape::withinProportion() const
{
    const std::size_t longest = longestString();
    if (longest > largestString) return false;
    // Rounded up: 1000 bytes make 8 pieces, which allows 2^27 / 8 = 16,777,216 entries. Dividing
    // the limit avoids a product that could overflow, and no string at all passes with any table.
    const std::uint64_t pieces = (longest + 127) / 128;
    return pieces == 0 || entries_ <= largestCheckingWork / pieces;
}

std::optional<PDFShape> PDFShape::measure(const std::filesystem::path& path)
{
    // Opened without blocking, and only a regular file is read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat info { };
    // Asks about the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    PDFShape shape;
    std::vector<char> block(1 << 20);
    // longestString counts a string still open, so one huge string stops the reading before its
    // end is found.
    while (shape.longestString() <= largestString) {
        const ssize_t count = ::read(descriptor, block.data(), block.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0) break;
        shape.feed(std::string_view(block.data(), static_cast<std::size_t>(count)));
    }
    ::close(descriptor);
    return shape;
}

} // namespace BrevitorKit
