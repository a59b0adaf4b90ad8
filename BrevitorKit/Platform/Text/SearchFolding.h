#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace BrevitorKit::UnicodeText {

// The text as a case- and diacritic-insensitive search without locale compares it: full case
// folding, canonical decomposition, then every nonspacing mark removed. Ill-formed UTF-8 reads
// as U+FFFD.
std::string searchFolded(std::string_view text);

// Whether `folded` (a searchFolded text) contains `foldedQuery` (another); the empty query is
// found everywhere.
bool containsFolded(std::string_view folded, std::string_view foldedQuery);

// The search form of texts under one locale's search at primary strength (case- and
// diacritic-insensitive): the primary weights of the text's collation elements (one byte for a
// weight of one byte, two otherwise), with the elements that the search ignores left out. The locale's search finds a pattern
// only where the text's elements hold the pattern's in a row, so whenever it finds a pattern in
// a text the form of the text contains the form of the pattern byte for byte. The converse
// need not hold: the forms pick out candidates, and the search itself decides.
//
// Forms depend on the locale and on ICU's collation data: forms made under another
// `identity()` must be made again. Not for use by two threads at once.
class LocaleSearchFolding {
public:
    // Throws std::runtime_error when the locale's collator cannot be made.
    explicit LocaleSearchFolding(const std::string& locale);
    ~LocaleSearchFolding();
    LocaleSearchFolding(const LocaleSearchFolding&) = delete;
    LocaleSearchFolding& operator=(const LocaleSearchFolding&) = delete;

    // UTF-8 in; ill-formed bytes read as U+FFFD, as the search reads them.
    std::string folded(std::string_view text);

    // The locale, ICU's collation version and the collator's own version.
    const std::string& identity() const { return identity_; }

    // False when the locale's search ignores elements the forms keep (a locale whose
    // punctuation is shifted); its forms then pick out nothing and must not be used.
    bool usable() const { return usable_; }

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::string identity_;
    bool usable_ = true;
};

} // namespace BrevitorKit::UnicodeText
