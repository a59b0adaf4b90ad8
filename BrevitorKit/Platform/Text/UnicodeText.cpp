/*
 * Measures, walks, trims and classifies UTF-8 text, with positions given as byte offsets.
 * Character and sentence edges come from ICU break iterators kept per thread; the walking
 * functions point one at the text and pass each start to a visitor or gather the starts in a list.
 * Some character functions handle ASCII without ICU. The rest decode scalar by scalar, and
 * returned views point into the caller's text. Because passes share the thread's iterators, a
 * visitor must not start another pass of the same kind on its thread.
 */
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include "BrevitorKit/Platform/Text/ICUText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace BrevitorKit::UnicodeText {

namespace {

enum class BreakKind { character, sentence };

// One iterator of each kind per thread: creating one costs far more than a pass.
icu::BreakIterator& breakIterator(BreakKind kind)
{
    thread_local std::unique_ptr<icu::BreakIterator> characters;
    thread_local std::unique_ptr<icu::BreakIterator> sentences;
    auto& slot = kind == BreakKind::character ? characters : sentences;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(kind == BreakKind::character
                ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                : icu::BreakIterator::createSentenceInstance(icu::Locale::getUS(), status));
        if (U_FAILURE(status) || !slot) throw std::runtime_error("ICU break iterator unavailable");
    }
    return *slot;
}

// The thread's iterator of that kind, walking the text.
icu::BreakIterator& iteratorOver(BreakKind kind, const ICUText& utext)
{
    auto& iterator = breakIterator(kind);
    UErrorCode status = U_ZERO_ERROR;
    // Each pass must begin here: the iterator still refers to the text of the pass before, whose
    // bytes may be gone.
    iterator.setText(utext.get(), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU break iterator refused the text");
    return iterator;
}

// Each boundary before the text's end, in order, until visit says stop.
void visitBoundaries(std::string_view text, BreakKind kind, const std::function<bool(std::size_t)>& visit)
{
    if (text.empty()) return;
    ICUText utext(text);
    auto& iterator = iteratorOver(kind, utext);
    for (int32_t position = iterator.first(); position != icu::BreakIterator::DONE; position = iterator.next()) {
        // ICU also reports the text's end as a boundary, but nothing starts there: "ab" has
        // boundaries 0, 1 and 2, and visit gets 0 and 1.
        if (static_cast<std::size_t>(position) >= text.size() || !visit(static_cast<std::size_t>(position))) return;
    }
}

std::vector<std::size_t> boundaryStarts(std::string_view text, BreakKind kind)
{
    std::vector<std::size_t> starts;
    visitBoundaries(text, kind, [&](std::size_t start) {
        starts.push_back(start);
        return true;
    });
    return starts;
}

} // namespace

bool isASCII(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::size_t characterCount(std::string_view text)
{
    if (isASCII(text)) {
        // A carriage return and line feed are one character.
        std::size_t count = text.size();
        // "a\r\nb" has four bytes and counts as three characters.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i] == '\n' && text[i - 1] == '\r') --count;
        return count;
    }
    // Each character has exactly one start, so the starts are the count.
    return boundaryStarts(text, BreakKind::character).size();
}

// Counts no further than the limit, so asking whether a long text exceeds a small length stays
// cheap. A limit of 0 gives 0.
std::size_t characterCount(std::string_view text, std::size_t limit)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            // Past ASCII, clusters need the break rules: walk them from the start, lazily.
            ICUText utext(text);
            auto& iterator = iteratorOver(BreakKind::character, utext);
            // The count so far is dropped because a non-ASCII scalar may join the ASCII character
            // before it: "e" followed by U+0301 had counted 1 and is still one character in all.
            count = 0;
            // setText left the iterator at the start, so each next() lands on the end of one more
            // character.
            for (int32_t position = iterator.next(); position != icu::BreakIterator::DONE && count < limit;
                 position = iterator.next())
                ++count;
            return count;
        }
        // The line feed was counted with its carriage return.
        if (byte == '\n' && i > 0 && text[i - 1] == '\r') continue;
        ++count;
    }
    return count;
}

std::vector<std::size_t> characterStarts(std::string_view text)
{
    return boundaryStarts(text, BreakKind::character);
}

// For "a", "e", U+0301, "b" (five bytes) this visits 0, 1 and 4: "a" is stepped over as ASCII, ICU
// moves from 1 to 4 across the accent, and "b" ends the text.
void visitCharacterStarts(std::string_view text, const std::function<bool(std::size_t)>& visit)
{
    if (text.empty()) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // Opened at the first place that needs ICU, and kept until the walk ends because the iterator
    // reads through it.
    std::optional<ICUText> utext;
    // Where ICU's iterator stands, so that it moves on with next() rather than a fresh following().
    std::size_t icuAt = size;
    std::size_t position = 0;
    while (position < size) {
        if (!visit(position)) return;
        // Between two ASCII characters there is always a character edge, except within CR LF:
        // every rule that joins characters needs a non-ASCII one. The bulk of most texts is
        // walked without ICU.
        if (bytes[position] < 0x80 && (position + 1 == size || (bytes[position + 1] < 0x80
                && !(bytes[position] == '\r' && bytes[position + 1] == '\n')))) {
            ++position;
            continue;
        }
        if (!utext) iteratorOver(BreakKind::character, utext.emplace(text));
        auto& iterator = breakIterator(BreakKind::character);
        // After an ASCII stretch the iterator lags behind, and following() finds the first edge
        // beyond the position.
        const int32_t next = icuAt == position ? iterator.next() : iterator.following(static_cast<int32_t>(position));
        if (next == icu::BreakIterator::DONE) return;
        position = static_cast<std::size_t>(next);
        icuAt = position;
    }
}

std::vector<std::size_t> sentenceStarts(std::string_view text)
{
    return boundaryStarts(text, BreakKind::sentence);
}

void visitSentenceStartsFromEnd(std::string_view text, const std::function<bool(std::size_t)>& visit)
{
    if (text.empty()) return;
    ICUText utext(text);
    auto& iterator = iteratorOver(BreakKind::sentence, utext);
    // The end itself starts no sentence, so the walk begins one step before it. "Hi. Yo." visits
    // 4, then 0.
    iterator.last();
    for (int32_t position = iterator.previous(); position != icu::BreakIterator::DONE; position = iterator.previous()) {
        if (!visit(static_cast<std::size_t>(position))) return;
    }
}

void visitSentenceStarts(std::string_view text, const std::function<bool(std::size_t)>& visit)
{
    visitBoundaries(text, BreakKind::sentence, visit);
}

// Moves position past the scalar it returns. The position must be below the text's size, since the
// first byte is read unchecked. Ill-formed bytes give U+FFFD and still move it on, so loops over
// damaged text end.
char32_t nextScalar(std::string_view text, std::size_t& position)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto index = static_cast<int32_t>(position);
    UChar32 scalar;
    U8_NEXT(bytes, index, length, scalar);
    position = static_cast<std::size_t>(index);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

bool isWhiteSpaceOrNewline(char32_t scalar)
{
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isWhiteSpaceOrNewline(nextScalar(text, next))) break;
        begin = next;
    }
    // The backward walk stops at begin, so a text of white space alone, where begin has reached
    // the end, gives an empty view.
    std::size_t end = text.size();
    while (end > begin) {
        auto index = static_cast<int32_t>(end);
        UChar32 scalar;
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(begin), index, scalar);
        // Ill-formed bytes count as content and end the trimming here, as U+FFFD does at the
        // front.
        if (scalar < 0 || !isWhiteSpaceOrNewline(static_cast<char32_t>(scalar))) break;
        end = static_cast<std::size_t>(index);
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string_view> firstCharacter(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const auto starts = characterStarts(text);
    // A single start means that the whole text is one character.
    const std::size_t end = starts.size() > 1 ? starts[1] : text.size();
    return text.substr(0, end);
}

std::optional<std::string_view> lastCharacter(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const auto starts = characterStarts(text);
    // A text that is not empty has at least the start 0, so back() is valid.
    return text.substr(starts.back());
}

bool isUppercase(char32_t scalar)
{
    // The Uppercase property is wider than the uppercase letter category: it also holds for
    // circled capitals such as U+24B6.
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_UPPERCASE);
}

bool isNumeric(char32_t scalar)
{
    // Takes in more than digits: fractions such as U+00BD have a numeric type too.
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAlphanumeric(char32_t scalar)
{
    // Marks count as well as letters and numbers, so a combining accent doesn't break up a word.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isSpaceOrTab(char32_t scalar)
{
    // Space separators include the no-break space, but not line breaks, which are control or
    // separator characters of other categories.
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::string lowercased(std::string_view text)
{
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

std::size_t wordCount(std::string_view text)
{
    std::size_t count = 0;
    bool inWord = false;
    for (std::size_t position = 0; position < text.size();) {
        const bool space = isWhiteSpaceOrNewline(nextScalar(text, position));
        // Counts each step from white space, or from the start, into anything else: "a  b" gives
        // 2, and so does "- a", as punctuation standing alone is a word here.
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

bool isValidUTF8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // A 64-bit length and index, so that texts beyond the range of int32_t are read in full.
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, i, length, scalar);
        if (scalar < 0) return false;
    }
    return true;
}

std::string wellFormed(std::string_view text)
{
    if (isValidUTF8(text)) return std::string(text);
    std::string result;
    // Room for some growth, since one bad byte can become the three bytes of U+FFFD.
    result.reserve(text.size() + text.size() / 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        const std::int64_t start = i;
        UChar32 scalar = 0;
        U8_NEXT(bytes, i, length, scalar);
        // Each ill-formed sequence that U8_NEXT steps over becomes one U+FFFD, and good bytes are
        // copied as they are: "a", FF, "b" grows from three bytes to five.
        if (scalar < 0)
            result += "\xEF\xBF\xBD";
        else
            result.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
    return result;
}

} // namespace BrevitorKit::UnicodeText
