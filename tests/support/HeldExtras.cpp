/*
 * Turns each client method into a Call that blocks in wait() until the test decides its outcome. A
 * call takes the next arrival number as its index into slots_; answer and fail fill the slot with
 * that index, and answerAll sets one function for calls without an outcome of their own. All of
 * them share mutex_ and wake waiters through changed_. The typed methods then unwrap the reply
 * with expect.
 */
#include "support/HeldExtras.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <chrono>
#include <stdexcept>

namespace BrevitorKit::Testing {

HeldExtras::HeldExtras(Answerer answerer)
    : answerer_(std::move(answerer))
{
}

HeldExtras::Reply HeldExtras::wait(Call call, std::stop_token token) const
{
    std::unique_lock lock(mutex_);
    const std::size_t index = arrived_++;
    // The slot may exist already, with a reply or failure put there before the call arrived.
    if (slots_.size() <= index) slots_.resize(index + 1);
    slots_[index].call = std::move(call);
    slots_[index].arrived = true;
    changed_.notify_all();
    // Looks the slot up by index on every check: another call or answer can resize slots_ during
    // the wait, which would leave a kept reference dangling.
    const auto answered = [&] {
        const Slot& slot = slots_[index];
        return slot.reply.has_value() || slot.failure || answerer_;
    };
    // Gives false when the token is stopped and there is still no outcome. A call that already has
    // one gets it even with a stopped token.
    if (!changed_.wait(lock, token, answered)) throw Cancelled();
    Slot& slot = slots_[index];
    // A failure wins over a reply, and a reply over the general answerer.
    if (slot.failure) std::rethrow_exception(slot.failure);
    if (slot.reply) return *slot.reply;
    // Both are copied under the lock and used after it is released, so the answerer may call back
    // into this object without a deadlock.
    const Answerer answerer = answerer_;
    const Call asked = slot.call;
    lock.unlock();
    return answerer(asked);
}

namespace {

// An ask answered with a TranslatedText, or with an empty Reply, ends here in std::logic_error.
template <typename Value> Value expect(HeldExtras::Reply reply)
{
    if (auto* value = std::get_if<Value>(&reply)) return std::move(*value);
    throw std::logic_error("HeldExtras: the reply given does not fit the call");
}

} // namespace

AskAnswer HeldExtras::ask(const std::string& question, const std::string& summary,
    const std::vector<std::string>& passages, std::stop_token token) const
{
    Call call;
    call.kind = Kind::ask;
    call.text = question;
    call.texts = passages;
    call.context = {summary};
    return expect<AskAnswer>(wait(std::move(call), token));
}

TranslatedText HeldExtras::translateSummary(
    const std::string& summary, const std::string& into, std::stop_token token) const
{
    Call call;
    call.kind = Kind::translateSummary;
    call.text = summary;
    call.into = into;
    return expect<TranslatedText>(wait(std::move(call), token));
}

TranslatedParagraphs HeldExtras::translateTranscript(const std::vector<std::string>& paragraphs,
    const std::vector<std::string>& context, const std::string& into, std::stop_token token) const
{
    Call call;
    call.kind = Kind::translateTranscript;
    call.texts = paragraphs;
    call.context = context;
    call.into = into;
    return expect<TranslatedParagraphs>(wait(std::move(call), token));
}

TranslatedText HeldExtras::minutesNotes(
    const std::string& part, std::int64_t index, std::int64_t total, std::stop_token token) const
{
    Call call;
    call.kind = Kind::minutesNotes;
    call.text = part;
    call.index = index;
    call.total = total;
    return expect<TranslatedText>(wait(std::move(call), token));
}

TranslatedText HeldExtras::minutes(
    const std::string& part, const std::vector<std::string>& notes, std::stop_token token) const
{
    Call call;
    call.kind = Kind::minutes;
    call.text = part;
    call.texts = notes;
    return expect<TranslatedText>(wait(std::move(call), token));
}

void HeldExtras::sendFeedback(const Feedback& feedback, std::stop_token token) const
{
    Call call;
    call.kind = Kind::sendFeedback;
    call.feedback = feedback;
    // The reply's kind is not checked here, but a failure or a stopped token still throws.
    wait(std::move(call), token);
}

std::vector<HeldExtras::Call> HeldExtras::calls() const
{
    std::lock_guard lock(mutex_);
    std::vector<Call> calls;
    // Leaves out slots that were filled ahead of their call. Arrival numbers have no gaps, so
    // positions in the result match the indexes that answer and fail take.
    for (const Slot& slot : slots_)
        if (slot.arrived) calls.push_back(slot.call);
    return calls;
}

std::size_t HeldExtras::callCount() const
{
    std::lock_guard lock(mutex_);
    return arrived_;
}

bool HeldExtras::waitForCalls(std::size_t count, int limitMs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return arrived_ >= count; });
}

void HeldExtras::answer(std::size_t index, Reply reply)
{
    std::lock_guard lock(mutex_);
    if (slots_.size() <= index) slots_.resize(index + 1);
    slots_[index].reply = std::move(reply);
    changed_.notify_all();
}

void HeldExtras::fail(std::size_t index, std::exception_ptr failure)
{
    std::lock_guard lock(mutex_);
    if (slots_.size() <= index) slots_.resize(index + 1);
    slots_[index].failure = std::move(failure);
    changed_.notify_all();
}

void HeldExtras::answerAll(Answerer answerer)
{
    std::lock_guard lock(mutex_);
    answerer_ = std::move(answerer);
    changed_.notify_all();
}

} // namespace BrevitorKit::Testing
