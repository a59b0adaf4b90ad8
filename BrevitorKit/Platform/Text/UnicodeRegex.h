#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// A Unicode regular expression (ICU syntax), compiled once and usable from any thread.
// Match positions are byte offsets into the UTF-8 text. Matching that ICU gives up on (out of memory,
// say) throws std::runtime_error; it is never read as "no match".
class UnicodeRegex {
public:
    struct Match {
        std::size_t start = 0;
        std::size_t end = 0;
        // Byte ranges of the capture groups, 1-based in ICU; index 0 is the whole match.
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
        bool operator==(const Match&) const = default;
    };

    enum Option : unsigned { none = 0, caseInsensitive = 1, multiline = 2, dotAll = 4 };

    // Throws std::invalid_argument when the pattern does not compile.
    explicit UnicodeRegex(std::string_view pattern, unsigned options = none);
    ~UnicodeRegex();
    UnicodeRegex(UnicodeRegex&&) noexcept;
    UnicodeRegex& operator=(UnicodeRegex&&) noexcept;

    std::vector<Match> matches(std::string_view text) const;
    // The same matches, found faster when every match is known to begin with `firstByte`
    // (an ASCII byte): the pattern is tried only where that byte occurs.
    std::vector<Match> matches(std::string_view text, char firstByte) const;
    // Visits those matches in text order while `visit` returns true; nothing is stored.
    void visitMatches(std::string_view text, char firstByte, const std::function<bool(const Match&)>& visit) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    bool contains(std::string_view text) const { return firstMatch(text).has_value(); }
    // Whether the whole text matches.
    bool matchesWhole(std::string_view text) const;
    // Replaces every match; `$1` in the replacement names a group.
    std::string replacingMatches(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace BrevitorKit
