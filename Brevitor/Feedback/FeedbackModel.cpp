/*
 * Keeps the feedback prompt's state in the user's defaults and carries one note from the sheet to
 * the server. The views call open(), setDraft() and send(), and learn of the results through the
 * changed signals. A send runs on a task that works on its own copy of the note and posts its
 * outcome back, where finishSend() applies it. The generation number ties that outcome to the note
 * it belongs to.
 */
#include "Brevitor/Feedback/FeedbackModel.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Common/LocalizedError.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <nlohmann/json.hpp>

namespace Brevitor {

using BrevitorKit::Feedback;
using BrevitorKit::FeedbackPrompt;

namespace {

// The stored prompt, or nothing when it is missing, not a string, not JSON or not a prompt.
std::optional<FeedbackPrompt> storedPrompt(const UserDefaults& defaults)
{
    const QVariant stored = defaults.object(FeedbackModel::promptKey);
    // The type check comes first because toString() would also turn numbers and other values into
    // text. Parsing runs with exceptions off and yields a discarded value for bad JSON, so the try
    // is needed for fromJSON alone.
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    const auto object = nlohmann::json::parse(stored.toString().toStdString(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    try {
        return FeedbackPrompt::fromJSON(object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the sheet shows for a failed send: a kit failure's fixed message, else our own words
// (a transport's text names hosts and ports and is not written for the user).
std::string failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BrevitorKit::LocalizedError& error) {
        // An empty description falls through to the general message, so a failed send always has
        // some text to show.
        if (!error.errorDescription().empty()) return error.errorDescription();
    } catch (...) {
    }
    return FeedbackModel::notSentMessage;
}

} // namespace

FeedbackModel::FeedbackModel(UserDefaults& defaults, std::shared_ptr<const BrevitorKit::Clock> clock, QObject* parent)
    : QObject(parent)
    , now_([clock] { return clock->now().systemClock(); })
    , defaults_(defaults)
{
    // Assigned directly, without setPrompt: nothing can be connected to the signals during
    // construction.
    prompt_ = storedPrompt(defaults_).value_or(FeedbackPrompt());
    prompt_.launched(clock->now().systemClock());
    save();
}

FeedbackModel::~FeedbackModel() = default;

void FeedbackModel::setMakeExtras(ExtrasFactory factory)
{
    makeExtras_ = std::move(factory);
    emit makeExtrasChanged();
}

void FeedbackModel::setNow(std::function<Date()> now)
{
    now_ = std::move(now);
    // A std::function can't be compared with another, so the signal goes out on each call.
    emit nowChanged();
}

// Changes memory and tells the observers, but doesn't store: callers follow it with save().
void FeedbackModel::setPrompt(const FeedbackPrompt& prompt)
{
    if (prompt == prompt_) return;
    prompt_ = prompt;
    emit promptChanged();
}

void FeedbackModel::setDraft(const Feedback& draft)
{
    if (draft == draft_) return;
    draft_ = draft;
    emit draftChanged();
}

void FeedbackModel::setIncludesDetails(bool value)
{
    if (value == includesDetails_) return;
    includesDetails_ = value;
    emit includesDetailsChanged();
}

void FeedbackModel::setPresenting(bool value)
{
    if (value == isPresenting_) return;
    isPresenting_ = value;
    emit isPresentingChanged();
}

void FeedbackModel::setSending(bool value)
{
    if (value == sending_) return;
    sending_ = value;
    emit sendingChanged();
}

void FeedbackModel::setProblem(std::optional<std::string> problem)
{
    if (problem == problem_) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void FeedbackModel::setSent(bool value)
{
    if (value == sent_) return;
    sent_ = value;
    emit sentChanged();
}

void FeedbackModel::save()
{
    std::string bytes;
    try {
        // dump() throws on text that isn't valid UTF-8.
        bytes = prompt_.json().dump();
    } catch (const std::exception&) {
        return; // the defaults keep what they had
    }
    defaults_.setString(promptKey, QString::fromStdString(bytes));
}

void FeedbackModel::open(int rating)
{
    // Makes the outcome of a send still running count as an older note's. sending_ stays as it is,
    // so the new note can't be sent until that send has ended.
    ++generation_;
    Feedback note;
    note.rating = rating;
    setDraft(note);
    setProblem(std::nullopt);
    setSent(false);
    // Comes last, so that whoever answers the signal by building the sheet finds the new draft and
    // no leftover problem or thanks.
    setPresenting(true);
}

void FeedbackModel::notNow()
{
    FeedbackPrompt changed = prompt_;
    changed.notNow(now_());
    setPrompt(changed);
    save();
}

void FeedbackModel::summaryFinished()
{
    FeedbackPrompt changed = prompt_;
    changed.summaryFinished();
    setPrompt(changed);
    save();
}

void FeedbackModel::send()
{
    if (!draft_.isComplete()) return;
    if (sending_) return;
    auto client = makeExtras_();
    if (!client) {
        setProblem(notSetUpMessage);
        return;
    }
    setSending(true);
    setProblem(std::nullopt);
    // The task gets a copy, so edits made to the draft while it is being sent don't reach the
    // request.
    Feedback note = draft_;
    note.details = std::nullopt;
    if (includesDetails_) {
        if (std::string details = technicalDetails(); !details.empty()) note.details = std::move(details);
    }
    const std::uint64_t generation = generation_;
    tasks_.spawn(
        "feedback-send", [this, client = std::move(client), note = std::move(note), generation](std::stop_token token) {
            std::optional<std::string> failure;
            try {
                client->sendFeedback(note, token);
            } catch (...) {
                failure = failureText(std::current_exception());
            }
            // A stop means the model is going: nobody is left to tell.
            if (token.stop_requested()) return;
            // The outcome travels by post because the fields and signals belong to the GUI thread;
            // the task itself touches only what it captured.
            MainThread::post(this, [this, generation, failure] { finishSend(generation, failure); });
        });
}

void FeedbackModel::finishSend(std::uint64_t generation, const std::optional<std::string>& failure)
{
    // Say a send began in generation 3 and open() then made it 4. Success still records didSend()
    // in the prompt, since a note did go out, but the new sheet shows no thanks; a failure is
    // dropped without a word. Either way sending ends.
    const bool current = generation == generation_;
    if (!failure) {
        FeedbackPrompt changed = prompt_;
        changed.didSend();
        setPrompt(changed);
        save();
        if (current) setSent(true);
    } else if (current) {
        setProblem(*failure);
    }
    setSending(false);
}

} // namespace Brevitor
