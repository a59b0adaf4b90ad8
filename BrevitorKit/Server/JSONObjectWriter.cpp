/*
 * Builds the object as text in one string that starts as an open brace. Each value method writes
 * the separator and name through key(), then its value, and returns the writer so that calls can
 * be chained; finish() closes the object and starts a new one. Names are not compared, so giving
 * one twice writes it twice.
 */
#include "BrevitorKit/Server/JSONObjectWriter.h"

#include <unicode/utf8.h>

#include <array>
#include <charconv>

namespace BrevitorKit {

namespace {

// Bytes that cannot be copied as they are: quotes, backslashes, controls and non-ASCII.
constexpr std::array<bool, 256> needsCare = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

} // namespace

void JSONObjectWriter::appendQuoted(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && !needsCare[static_cast<unsigned char>(text[run])]) ++run;
        // Everything up to the next special byte is copied in one append, which keeps long plain
        // texts fast. The run is empty when two special bytes follow each other.
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            auto next = static_cast<std::int64_t>(i);
            UChar32 scalar = 0;
            // U8_NEXT moves next past one whole character, or past the ill-formed bytes with a
            // negative scalar. It advances by at least one byte, so the loop ends. The bytes C3 A9
            // are copied as they are; a lone FF becomes EF BF BD, which is U+FFFD.
            U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), next, static_cast<std::int64_t>(text.size()), scalar);
            if (scalar < 0) out += "\xEF\xBF\xBD";
            else out.append(text.data() + i, static_cast<std::size_t>(next) - i);
            i = static_cast<std::size_t>(next);
            continue;
        }
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
        }
        ++i;
    }
    out += '"';
}

void JSONObjectWriter::key(std::string_view name)
{
    // A length of 1 means only the opening brace is there, so the first member gets no comma.
    if (text_.size() > 1) text_ += ',';
    appendQuoted(text_, name);
    text_ += ':';
}

JSONObjectWriter& JSONObjectWriter::string(std::string_view name, std::string_view value)
{
    key(name);
    appendQuoted(text_, value);
    return *this;
}

JSONObjectWriter& JSONObjectWriter::integer(std::string_view name, std::int64_t value)
{
    key(name);
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
    return *this;
}

JSONObjectWriter& JSONObjectWriter::boolean(std::string_view name, bool value)
{
    key(name);
    text_ += value ? "true" : "false";
    return *this;
}

JSONObjectWriter& JSONObjectWriter::strings(std::string_view name, const std::vector<std::string>& values)
{
    key(name);
    text_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text_ += ',';
        appendQuoted(text_, values[i]);
    }
    text_ += ']';
    return *this;
}

std::string JSONObjectWriter::finish()
{
    text_ += '}';
    std::string result = std::move(text_);
    // A moved-from string has no specified content, so the opening brace must be put back before
    // the writer is used again.
    text_ = "{";
    return result;
}

} // namespace BrevitorKit
