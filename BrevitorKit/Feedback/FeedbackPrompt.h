#pragma once

#include "BrevitorKit/Common/DateCoding.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace BrevitorKit {

// A stored feedback prompt that lacks a required key or holds a value of the wrong type.
class FeedbackPromptDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// When the application may ask for feedback: only after three finished summaries and three
// days after the first launch, never within 30 days of a refusal, never after two refusals,
// and never once feedback was sent.
struct FeedbackPrompt {
    using Date = DateCoding::Date;

    static constexpr std::int64_t summariesNeeded = 3;
    static constexpr double daysBeforeFirstAsk = 3.0;
    static constexpr double daysBetweenAsks = 30.0;
    static constexpr std::int64_t maxNotNow = 2;

    std::optional<Date> firstLaunch;
    std::int64_t summaries = 0;
    std::int64_t notNowCount = 0;
    std::optional<Date> lastNotNow;
    bool sent = false;

    bool shouldAsk(Date now) const;

    // Sets the first launch once; later launches never move it.
    void launched(Date now);
    void summaryFinished();
    void notNow(Date now);
    void didSend() { sent = true; }

    // The stored form: "firstLaunch" and "lastNotNow" left out while absent.
    nlohmann::ordered_json json() const;
    // Requires "summaries", "notNowCount" and "sent"; dates may be missing or null; unknown keys
    // are ignored. Throws FeedbackPromptDecodingError.
    static FeedbackPrompt fromJSON(const nlohmann::json& object);

    bool operator==(const FeedbackPrompt&) const = default;
};

} // namespace BrevitorKit
