/*
 * Cuts and tests UTF-8 text for the parsers that read it by lines and labels. Line breaks and
 * blanks are found by comparing bytes, while prefixes and character counts use ICU's character
 * boundaries, so a cut never separates a letter from its combining mark. The functions return
 * views into the caller's text, which must outlive them.
 */
#include "BrevitorKit/History/MinutesText.h"

#include "BrevitorKit/Platform/Text/ICUText.h"

#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

namespace BrevitorKit::MinutesText {

namespace {

// The byte length of the line break starting at `position`, or 0.
std::size_t breakLength(std::string_view text, std::size_t position)
{
    const auto byte = static_cast<unsigned char>(text[position]);
    // Gives 0 past the end, so a break sequence cut off by the end of the text does not match and
    // nothing is read out of range.
    const auto next = [&](std::size_t offset) {
        return position + offset < text.size() ? static_cast<unsigned char>(text[position + offset]) : 0;
    };
    switch (byte) {
    case '\n':
    case '\v':
    case '\f': return 1;
    // CR LF is taken as one break of 2 bytes.
    case '\r': return next(1) == '\n' ? 2 : 1;
    // NEL is C2 85 in UTF-8, and the two separators below are E2 80 A8 and E2 80 A9. Other
    // characters with these lead bytes are no breaks.
    case 0xC2: return next(1) == 0x85 ? 2 : 0;
    case 0xE2: return next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9) ? 3 : 0;
    default: return 0;
    }
}

// The byte offset after the first `count` user-perceived characters, or none when fewer.
std::optional<std::size_t> offsetAfterCharacters(std::string_view text, std::size_t count)
{
    if (count == 0) return 0;
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the boundaries independent of the user's settings.
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks unavailable");
    UnicodeText::ICUText utext(text);
    characters->setText(utext.get(), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks unavailable");
    characters->first();
    int32_t boundary = 0;
    for (std::size_t index = 0; index < count; ++index) {
        boundary = characters->next();
        // For "ab" and a count of 3, next() gives 1, 2 and then DONE, so there is no offset; a
        // count of 2 gives 2, the end of the text.
        if (boundary == icu::BreakIterator::DONE) return std::nullopt;
    }
    return static_cast<std::size_t>(boundary);
}

} // namespace

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto length = breakLength(text, position);
        if (length == 0) {
            // Stepping by single bytes is enough: in valid UTF-8, no byte inside a character
            // equals a control character or one of the lead bytes tested above.
            ++position;
            continue;
        }
        // Nothing is added between neighbouring breaks, so "a\n\nb" gives "a" and "b".
        if (position > start) result.push_back(text.substr(start, position - start));
        position += length;
        start = position;
    }
    if (start < text.size()) result.push_back(text.substr(start));
    return result;
}

std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool hasCharacterPrefix(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix)) return false;
    // The end of the text is always a character boundary, so an exact match needs no ICU iterator.
    if (text.size() == prefix.size() || prefix.empty()) return true;
    // A combining mark right after the prefix would join its last character; a short window
    // past it is enough to tell.
    const auto window = text.substr(0, std::min(text.size(), prefix.size() + 64));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks unavailable");
    UnicodeText::ICUText utext(window);
    characters->setText(utext.get(), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks unavailable");
    // "- " followed by a combining accent fails here, because the accent belongs to the space and
    // the character runs on past the prefix.
    return characters->isBoundary(static_cast<int32_t>(prefix.size()));
}

std::string_view droppingCharacters(std::string_view text, std::size_t count)
{
    const auto offset = offsetAfterCharacters(text, count);
    return offset ? text.substr(*offset) : std::string_view();
}

} // namespace BrevitorKit::MinutesText
