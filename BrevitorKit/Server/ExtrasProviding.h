#pragma once

#include "BrevitorKit/Feedback/Feedback.h"
#include "BrevitorKit/History/AskAnswer.h"
#include "BrevitorKit/History/TranslatedParagraphs.h"
#include "BrevitorKit/History/TranslatedText.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace BrevitorKit {

// The follow-up work on a saved summary (questions, translations, minutes) and feedback, as the
// history and feedback models reach them. Each call blocks until its one reply, and ends with
// Cancelled once the token is stopped.
class ExtrasProviding {
public:
    virtual ~ExtrasProviding() = default;

    virtual AskAnswer ask(const std::string& question, const std::string& summary,
        const std::vector<std::string>& passages, std::stop_token token) const = 0;
    virtual TranslatedText translateSummary(const std::string& summary, const std::string& into,
        std::stop_token token) const = 0;
    virtual TranslatedParagraphs translateTranscript(const std::vector<std::string>& paragraphs,
        const std::vector<std::string>& context, const std::string& into, std::stop_token token) const = 0;
    virtual TranslatedText minutesNotes(const std::string& part, std::int64_t index, std::int64_t total,
        std::stop_token token) const = 0;
    virtual TranslatedText minutes(const std::string& part, const std::vector<std::string>& notes,
        std::stop_token token) const = 0;

    // Without a feedback channel: fails with FeedbackError "Feedback can't be sent from here.".
    virtual void sendFeedback(const Feedback& feedback, std::stop_token token) const;
};

} // namespace BrevitorKit
