/*
 * Runs ICU regular expressions directly over UTF-8 text and reports matches as byte offsets. The
 * constructor compiles the pattern once; each matching method then opens the text as an ICUText
 * and makes a matcher of its own, so that calls share nothing but the constant pattern. ICU's
 * failures surface as exceptions after each step. Replacement is the one path that goes through
 * UTF-16 and builds a new string.
 */
#include "BrevitorKit/Platform/Text/UnicodeRegex.h"

#include "BrevitorKit/Platform/Text/ICUText.h"

#include <unicode/regex.h>

#include <algorithm>
#include <stdexcept>

namespace BrevitorKit {

// Keeps ICU's types out of the header.
struct UnicodeRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// A failed status is never "no match": it would silently drop cuts or replacements.
void check(UErrorCode status)
{
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU regular expression matching failed: ") + u_errorName(status));
}

// The matcher reads the text in place, so the ICUText and the bytes beneath it must outlive it;
// callers therefore declare the ICUText first.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, UText* text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU regular expression matcher unavailable");
    // The default backtrack stack of 8 MB overflows on a loop over some hundred thousand
    // characters; without a limit it grows on the heap with the text.
    matcher->setStackLimit(0, status);
    matcher->reset(text);
    check(status);
    return matcher;
}

bool find(icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher.find(status);
    check(status);
    return found;
}

// Reads the matcher's state, so it may be called only straight after a successful find or
// lookingAt, before the matcher moves on.
UnicodeRegex::Match currentMatch(icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    UnicodeRegex::Match match;
    match.start = static_cast<std::size_t>(matcher.start64(status));
    match.end = static_cast<std::size_t>(matcher.end64(status));
    const int32_t count = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(count) + 1);
    // groupCount leaves out the whole match, hence the inclusive bound. "(a)|(b)" over "b" gives
    // three entries: 0 to 1, none, and 0 to 1.
    for (int32_t group = 0; group <= count; ++group) {
        const int64_t start = matcher.start64(group, status);
        const int64_t end = matcher.end64(group, status);
        // ICU reports -1 for a group that took no part in the match. The entry is kept as none so
        // that later groups keep their numbers, and the status is cleared because ICU calls do
        // nothing once it holds a failure.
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

// These are defaulted here because Compiled must be complete where its unique_ptr is destroyed or
// replaced.
UnicodeRegex::~UnicodeRegex() = default;
// A moved-from expression holds no pattern and may only be assigned to or destroyed.
UnicodeRegex::UnicodeRegex(UnicodeRegex&&) noexcept = default;
UnicodeRegex& UnicodeRegex::operator=(UnicodeRegex&&) noexcept = default;

std::vector<UnicodeRegex::Match> UnicodeRegex::matches(std::string_view text) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    std::vector<Match> result;
    while (find(*matcher)) result.push_back(currentMatch(*matcher));
    return result;
}

std::vector<UnicodeRegex::Match> UnicodeRegex::matches(std::string_view text, char firstByte) const
{
    std::vector<Match> result;
    visitMatches(text, firstByte, [&](const Match& match) {
        result.push_back(match);
        return true;
    });
    return result;
}

void UnicodeRegex::visitMatches(std::string_view text, char firstByte, const std::function<bool(const Match&)>& visit) const
{
    std::size_t from = text.find(firstByte);
    // Without the byte there can be no match, so neither the text nor a matcher is opened.
    if (from == std::string_view::npos) return;
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    while (from != std::string_view::npos) {
        UErrorCode status = U_ZERO_ERROR;
        // Anchored at the candidate, with the whole text still in view for ^ and look-behind.
        const bool found = matcher->lookingAt(static_cast<int64_t>(from), status);
        check(status);
        if (found) {
            const Match match = currentMatch(*matcher);
            if (!visit(match)) return;
            // Resumes at the match's end, so that matches don't overlap: after 4 to 9 the search
            // goes on at 9. An empty match at 4 goes on at 5, where it would otherwise repeat
            // forever.
            from = std::max(match.end, from + 1);
        } else {
            ++from;
        }
        from = from < text.size() ? text.find(firstByte, from) : std::string_view::npos;
    }
}

std::optional<UnicodeRegex::Match> UnicodeRegex::firstMatch(std::string_view text) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    if (!find(*matcher)) return std::nullopt;
    return currentMatch(*matcher);
}

bool UnicodeRegex::matchesWhole(std::string_view text) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    UErrorCode status = U_ZERO_ERROR;
    // Unlike find, this demands that the match reach from the text's start to its end: "a+" finds
    // a match in "aab" but does not match it whole.
    const bool whole = matcher->matches(status);
    check(status);
    return whole;
}

std::string UnicodeRegex::replacingMatches(std::string_view text, std::string_view replacement) const
{
    UnicodeText::ICUText utext(text);
    auto matcher = matcherFor(*compiled_->pattern, utext.get());
    const auto with = icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The replacement is read only when there is a match, so a bad one goes unnoticed in a text
    // without any.
    const icu::UnicodeString replaced = matcher->replaceAll(with, status);
    // Matching that gave up is an error of its own; any other failure comes from the replacement.
    if (status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_TIME_OUT || status == U_MEMORY_ALLOCATION_ERROR
        || status == U_REGEX_INTERNAL_ERROR)
        check(status);
    // Naming a group that the pattern lacks ends here, such as "$3" with a single group.
    if (U_FAILURE(status)) throw std::invalid_argument("Invalid replacement: " + std::string(replacement));
    std::string result;
    replaced.toUTF8String(result);
    return result;
}

} // namespace BrevitorKit
