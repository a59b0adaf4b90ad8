#include "BrevitorKit/Eval/MediaEvalScoring.h"

#include "BrevitorKit/Platform/Text/UnicodeRegex.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <stdexcept>

namespace BrevitorKit::MediaEvalScoring {

namespace {

const icu::Normalizer2& normalizer(const icu::Normalizer2* (*instance)(UErrorCode&))
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* made = instance(status);
    if (U_FAILURE(status) || !made) throw std::runtime_error("ICU normalization unavailable");
    return *made;
}

template <class Visit> void forEachScalar(const icu::UnicodeString& text, Visit visit)
{
    for (int32_t index = 0; index < text.length();) {
        const UChar32 scalar = text.char32At(index);
        visit(scalar);
        index += U16_LENGTH(scalar);
    }
}

// Full-width and half-width forms become their ordinary forms; other compatibility forms
// (superscripts, ligatures) stay.
icu::UnicodeString widthFolded(const icu::UnicodeString& text)
{
    const auto& compatibility = normalizer(icu::Normalizer2::getNFKDInstance);
    icu::UnicodeString result;
    icu::UnicodeString decomposition;
    forEachScalar(text, [&](UChar32 scalar) {
        const auto type = u_getIntPropertyValue(scalar, UCHAR_DECOMPOSITION_TYPE);
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && compatibility.getRawDecomposition(scalar, decomposition))
            result.append(decomposition);
        else
            result.append(scalar);
    });
    return result;
}

// Canonical decomposition without the nonspacing marks, composed again. The marks are dropped as
// each scalar is decomposed, so a long run of them is never put in canonical order only to go.
icu::UnicodeString withoutDiacritics(const icu::UnicodeString& text)
{
    const auto& canonical = normalizer(icu::Normalizer2::getNFDInstance);
    icu::UnicodeString bare;
    icu::UnicodeString decomposition;
    const auto keep = [&](UChar32 scalar) {
        if (u_charType(scalar) != U_NON_SPACING_MARK) bare.append(scalar);
    };
    forEachScalar(text, [&](UChar32 scalar) {
        if (canonical.getDecomposition(scalar, decomposition))
            forEachScalar(decomposition, keep);
        else
            keep(scalar);
    });
    UErrorCode status = U_ZERO_ERROR;
    auto composed = normalizer(icu::Normalizer2::getNFCInstance).normalize(bare, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalization failed");
    return composed;
}

std::string folded(std::string_view text)
{
    // Width, then marks (an iota subscript goes as a mark before case folding could make it a
    // letter), then case.
    auto unicode = withoutDiacritics(
        widthFolded(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

const UnicodeRegex& thousandsSeparator()
{
    static const UnicodeRegex regex(R"((?<=\d)[,\x{202F}\x{00A0}](?=\d{3}))");
    return regex;
}

const UnicodeRegex& decimalPoint()
{
    static const UnicodeRegex regex(R"((?<=\d)\.(?=\d))");
    return regex;
}

constexpr std::string_view protectedPoint = "\x01";

// The C library's search skips ahead; a plain find stops at every space of a long text, and
// every needle but a Chinese or Japanese one starts with a space.
bool holds(std::string_view text, std::string_view piece)
{
    return ::memmem(text.data(), text.size(), piece.data(), piece.size()) != nullptr;
}

// Ideographs and kana are written without spaces between words.
bool unspaced(std::string_view answer)
{
    for (std::size_t position = 0; position < answer.size();) {
        const char32_t scalar = UnicodeText::nextScalar(answer, position);
        if ((scalar >= 0x3040 && scalar <= 0x30FF) || u_hasBinaryProperty(UChar32(scalar), UCHAR_IDEOGRAPHIC))
            return true;
    }
    return false;
}

// `haystack` is the normalised text with a space at either end.
bool answered(const MediaEvalQuestion& question, std::string_view haystack)
{
    for (const auto& answer : question.answers) {
        const auto normal = normalize(answer);
        if (normal.empty()) continue;
        if (unspaced(normal) ? holds(haystack, normal) : holds(haystack, " " + normal + " ")) return true;
    }
    return false;
}

std::string haystack(std::string_view text) { return " " + normalize(text) + " "; }

} // namespace

std::optional<double> Tally::percent() const
{
    if (asked == 0) return std::nullopt;
    return double(answered) / double(asked) * 100;
}

bool answers(const MediaEvalQuestion& question, std::string_view text) { return answered(question, haystack(text)); }

std::map<MediaEvalQuestion::Kind, Tally> tally(const std::vector<MediaEvalQuestion>& questions, std::string_view text)
{
    std::map<MediaEvalQuestion::Kind, Tally> tallies;
    if (questions.empty()) return tallies;
    const auto normal = haystack(text);
    for (const auto& question : questions) {
        auto& entry = tallies[question.kind];
        ++entry.asked;
        if (answered(question, normal)) ++entry.answered;
    }
    return tallies;
}

std::string normalize(std::string_view text)
{
    auto form = folded(text);
    if (holds(form, ",") || holds(form, "\u202F") || holds(form, "\u00A0"))
        form = thousandsSeparator().replacingMatches(form, "");
    if (holds(form, ".")) form = decimalPoint().replacingMatches(form, protectedPoint);

    // Each scalar becomes itself, "." or a space ("$" a word between spaces); the words are
    // then joined by single spaces.
    std::string result;
    result.reserve(form.size());
    bool space = false;
    const auto put = [&](std::string_view piece) {
        if (space && !result.empty()) result += ' ';
        space = false;
        result += piece;
    };
    for (std::size_t position = 0; position < form.size();) {
        const auto start = position;
        const char32_t scalar = UnicodeText::nextScalar(form, position);
        if (scalar == U'\x01') {
            put(".");
        } else if (scalar == U'$') {
            space = true;
            put("$");
            space = true;
        } else if (UnicodeText::isAlphanumeric(scalar)) {
            put(std::string_view(form).substr(start, position - start));
        } else {
            space = true;
        }
    }
    return result;
}

} // namespace BrevitorKit::MediaEvalScoring
