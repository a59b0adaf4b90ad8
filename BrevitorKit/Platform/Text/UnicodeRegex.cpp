#include "BrevitorKit/Platform/Text/UnicodeRegex.h"

#include "BrevitorKit/Platform/Text/ICUText.h"

#include <unicode/regex.h>

#include <algorithm>
#include <stdexcept>

namespace BrevitorKit {

struct UnicodeRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, UText* text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU regular expression matcher unavailable");
    matcher->reset(text);
    return matcher;
}

UnicodeRegex::Match currentMatch(icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    UnicodeRegex::Match match;
    match.start = static_cast<std::size_t>(matcher.start64(status));
    match.end = static_cast<std::size_t>(matcher.end64(status));
    const int32_t count = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(count) + 1);
    for (int32_t group = 0; group <= count; ++group) {
        const int64_t start = matcher.start64(group, status);
        const int64_t end = matcher.end64(group, status);
        if (U_FAILURE(status) || start < 0) {
            match.groups.emplace_back(std::nullopt);
            status = U_ZERO_ERROR;
        } else {
            match.groups.emplace_back(std::pair{static_cast<std::size_t>(start), static_cast<std::size_t>(end)});
        }
    }
    return match;
}

} // namespace

UnicodeRegex::UnicodeRegex(std::string_view pattern, unsigned options) : compiled_(std::make_unique<Compiled>())
{
    uint32_t flags = 0;
    if (options & caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & multiline) flags |= UREGEX_MULTILINE;
    if (options & dotAll) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    compiled_->pattern.reset(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled_->pattern)
        throw std::invalid_argument("Invalid regular expression: " + std::string(pattern));
}

UnicodeRegex::~UnicodeRegex() = default;
UnicodeRegex::UnicodeRegex(UnicodeRegex&&) noexcept = default;
UnicodeRegex& UnicodeRegex::operator=(UnicodeRegex&&) noexcept = default;

std::vector<UnicodeRegex::Match> UnicodeRegex::matches(std::string_view text) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    std::vector<Match> result;
    while (matcher->find()) result.push_back(currentMatch(*matcher));
    return result;
}

std::vector<UnicodeRegex::Match> UnicodeRegex::matches(std::string_view text, char firstByte) const
{
    std::vector<Match> result;
    std::size_t from = text.find(firstByte);
    if (from == std::string_view::npos) return result;
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    while (from != std::string_view::npos) {
        UErrorCode status = U_ZERO_ERROR;
        // Anchored at the candidate, with the whole text still in view for ^ and look-behind.
        if (matcher->lookingAt(static_cast<int64_t>(from), status) && U_SUCCESS(status)) {
            result.push_back(currentMatch(*matcher));
            from = std::max(result.back().end, from + 1);
        } else {
            ++from;
        }
        from = from < text.size() ? text.find(firstByte, from) : std::string_view::npos;
    }
    return result;
}

std::optional<UnicodeRegex::Match> UnicodeRegex::firstMatch(std::string_view text) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    if (!matcher->find()) return std::nullopt;
    return currentMatch(*matcher);
}

bool UnicodeRegex::matchesWhole(std::string_view text) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    UErrorCode status = U_ZERO_ERROR;
    return matcher->matches(status) && U_SUCCESS(status);
}

std::string UnicodeRegex::replacingMatches(std::string_view text, std::string_view replacement) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    const auto with = icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString replaced = matcher->replaceAll(with, status);
    if (U_FAILURE(status)) throw std::invalid_argument("Invalid replacement: " + std::string(replacement));
    std::string result;
    replaced.toUTF8String(result);
    return result;
}

} // namespace BrevitorKit
