#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit::Testing {

// A deterministic pseudo-random source: generated texts are the same on every run.
class TextGenerator {
public:
    explicit TextGenerator(std::uint64_t seed) : state_(seed) {}

    std::uint32_t next(std::uint32_t bound)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33) % bound;
    }

private:
    std::uint64_t state_;
};

// Everyday meeting words that generated transcripts are made of.
inline const std::vector<std::string>& meetingWords()
{
    static const std::vector<std::string> words = {"the", "team", "budget", "we", "should", "review", "quarter",
        "plan", "customers", "think", "about", "this", "release", "and", "then", "numbers", "meeting", "next", "week",
        "so", "really", "important", "decide", "product", "launch", "because", "they", "said", "it", "was", "going",
        "to", "take", "longer", "maybe", "right", "okay", "design", "schedule", "costs"};
    return words;
}

// The piece written count times over.
inline std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace BrevitorKit::Testing
