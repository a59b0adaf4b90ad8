#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace BrevitorKit {

// One note of user feedback: a star rating, a text, who wrote it and whether it may be quoted.
// Lengths count user-perceived characters; "trimmed" drops white space and line breaks at both ends.
struct Feedback {
    static constexpr int maxText = 500;
    static constexpr int maxName = 60;
    static constexpr int maxDetails = 4000;

    int rating = 0; // 0 while no star is chosen, else 1 to 5
    std::string text;
    std::string name;
    std::string role;
    bool quoteOK = false;
    // Technical details attached when the note is sent.
    std::optional<std::string> details;

    // Four or five stars.
    bool isPraise() const { return rating > 3; }
    // A rating of 1 to 5, a trimmed text of 1 to 500 characters, a trimmed name and role of at
    // most 60 characters each (whatever the rating).
    bool isComplete() const;

    // The body of the feedback request. A rating below 4 never sends a name or a role, nor
    // quote_ok true; details go out trimmed and cut to their first 4000 characters.
    nlohmann::json body(const std::optional<std::string>& appVersion) const;

    bool operator==(const Feedback&) const = default;
};

} // namespace BrevitorKit
