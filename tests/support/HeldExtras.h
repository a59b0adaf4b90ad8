#pragma once

#include "BrevitorKit/Server/ExtrasProviding.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace BrevitorKit::Testing {

// An extras client whose every call waits until the test answers it, or fails it. Calls are
// numbered in the order they arrive, so a test can let the second finish before the first.
// A stopped token ends a waiting call with Cancelled, as the real client does.
class HeldExtras : public ExtrasProviding {
public:
    enum class Kind { ask, translateSummary, translateTranscript, minutesNotes, minutes, sendFeedback };

    // What one call was asked, in the fields its kind uses.
    struct Call {
        Kind kind = Kind::ask;
        std::string text; // the question, the summary or the part
        std::vector<std::string> texts; // passages, paragraphs or notes
        std::vector<std::string> context;
        std::string into;
        std::int64_t index = 0;
        std::int64_t total = 0;
        std::optional<Feedback> feedback;
    };

    // The reply a call gives: the kind's value, or nothing for a sent feedback note.
    using Reply = std::variant<std::monostate, AskAnswer, TranslatedText, TranslatedParagraphs>;
    // Answers a call at once, without the test releasing it.
    using Answerer = std::function<Reply(const Call&)>;

    HeldExtras() = default;
    explicit HeldExtras(Answerer answerer);

    AskAnswer ask(const std::string& question, const std::string& summary, const std::vector<std::string>& passages,
        std::stop_token token) const override;
    TranslatedText translateSummary(
        const std::string& summary, const std::string& into, std::stop_token token) const override;
    TranslatedParagraphs translateTranscript(const std::vector<std::string>& paragraphs,
        const std::vector<std::string>& context, const std::string& into, std::stop_token token) const override;
    TranslatedText minutesNotes(
        const std::string& part, std::int64_t index, std::int64_t total, std::stop_token token) const override;
    TranslatedText minutes(
        const std::string& part, const std::vector<std::string>& notes, std::stop_token token) const override;
    void sendFeedback(const Feedback& feedback, std::stop_token token) const override;

    // Every call so far, in arrival order.
    std::vector<Call> calls() const;
    std::size_t callCount() const;
    // Waits until at least `count` calls arrived; false after `limitMs` (a safety net, not a timing).
    bool waitForCalls(std::size_t count, int limitMs = 5000) const;

    // Lets call `index` return `reply`, or throw `failure`. A call answered before it arrives
    // returns as soon as it does.
    void answer(std::size_t index, Reply reply);
    void fail(std::size_t index, std::exception_ptr failure);
    template <typename Error> void fail(std::size_t index, Error error)
    {
        fail(index, std::make_exception_ptr(std::move(error)));
    }
    // From now on every waiting and later call is answered by `answerer`.
    void answerAll(Answerer answerer);

private:
    struct Slot {
        Call call;
        std::optional<Reply> reply;
        std::exception_ptr failure;
        bool arrived = false;
    };

    Reply wait(Call call, std::stop_token token) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable std::vector<Slot> slots_;
    mutable std::size_t arrived_ = 0;
    Answerer answerer_;
};

} // namespace BrevitorKit::Testing
