#pragma once

#include "BrevitorKit/Eval/MediaEvalManifest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether a text written about a clip holds what can be seen or heard in it. Case, accents,
// character width, punctuation and the writing of numbers do not count: the text and the answers
// are normalised alike, and an answer must stand as whole words of the text (answers in Chinese
// or Japanese script, written without spaces, match anywhere). Pure functions.
namespace BrevitorKit::MediaEvalScoring {

// How many questions of one kind were asked and how many the text answered.
struct Tally {
    std::int64_t answered = 0;
    std::int64_t asked = 0;

    // answered ÷ asked × 100; none when nothing was asked.
    std::optional<double> percent() const;

    bool operator==(const Tally&) const = default;
};

// Whether the text holds one of the question's answers (an answer that normalises to nothing
// never matches).
bool answers(const MediaEvalQuestion& question, std::string_view text);

// Per kind, the questions asked and answered by the text; a kind without questions has no
// entry. The text is normalised once for the whole list.
std::map<MediaEvalQuestion::Kind, Tally> tally(const std::vector<MediaEvalQuestion>& questions, std::string_view text);

// The form texts and answers are compared in: case-folded, without nonspacing marks (kana
// voicing marks included), full- and half-width forms made ordinary; thousands separators
// between digits removed and decimal points between digits kept; "$" a word of its own; every
// other scalar that is no letter, mark or number a space; words joined by single spaces.
// Ill-formed UTF-8 reads as U+FFFD.
std::string normalize(std::string_view text);

} // namespace BrevitorKit::MediaEvalScoring
