/*
 * Converts poppler's UTF-16 strings to UTF-8 and, separately, replaces its error handler with an
 * empty one. utf8 copies ASCII runs in bulk, joins surrogate pairs and leaves the encoding of
 * other characters to append.
 */
#include "BrevitorKit/Platform/PDF/PopplerText.h"

#include <mutex>

namespace BrevitorKit {

namespace {

// Writes one to four bytes by the scalar's size: U+00E9 is below 0x800 and becomes C3 A9.
// Surrogates must be dealt with by the caller.
void append(std::string& out, char32_t scalar)
{
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

void ignore(const std::string&, void*) {}

} // namespace

std::string utf8(const poppler::ustring& text)
{
    std::string out;
    // Only a first guess; the string still grows when the text needs more.
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit < 0x80) {
            // Most text is ASCII: copy the whole run at once.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] < 0x80) ++end;
            const std::size_t start = out.size();
            out.resize(start + (end - i));
            for (std::size_t j = i; j < end; ++j) out[start + (j - i)] = static_cast<char>(text[j]);
            // The loop's own ++i then lands on the first unit after the run.
            i = end - 1;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            append(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append(out, U'\uFFFD');
        } else {
            append(out, unit);
        }
    }
    return out;
}

void silencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(ignore, nullptr); });
}

} // namespace BrevitorKit
