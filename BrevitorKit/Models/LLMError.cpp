/*
 * Turns each failure case into an LLMError whose user-facing text is fixed at construction. A
 * named factory fills a Payload with the fields its case needs and passes it to the private
 * constructor, which has describe build the message before the fields move into the members. Some
 * cases use fixed wording, while others draw on the payload, such as the server's message or the
 * refusal category. Details that the message leaves out, such as the text of a transport or
 * decoding failure, remain readable through the accessors.
 */
#include "BrevitorKit/Models/LLMError.h"

#include "BrevitorKit/Server/ServerMessage.h"
#include "BrevitorKit/Models/SupportContact.h"
#include "BrevitorKit/Models/UserMessage.h"

namespace BrevitorKit {

namespace {

// The beginning must carry its own trailing space, because only the address and a full stop are
// added.
std::string endingWithSupportAddress(std::string_view beginning)
{
    std::string text(beginning);
    text += SupportContact::address;
    text += '.';
    return text;
}

// A message that ServerMessage::showable accepts wins over the status. Without one, 429 gives the
// too-many-requests text, 503 the offline text and 404 the general one.
std::string serverMessage(int status, const std::string& message)
{
    if (auto showable = ServerMessage::showable(message)) return *showable;
    if (status == 429) return std::string(UserMessage::tooManyRequests);
    if (status >= 500) return std::string(UserMessage::offline);
    return UserMessage::somethingWentWrong();
}

} // namespace

// The base class is initialised before the members, so describe reads the payload while it is
// whole; the moves below empty it only afterwards.
LLMError::LLMError(Kind kind, Payload payload)
    : LocalizedError(describe(kind, payload)),
      kind_(kind),
      text_(std::move(payload.text)),
      retryAfter_(payload.retryAfter),
      status_(payload.status),
      category_(std::move(payload.category)),
      estimatedTokens_(payload.estimatedTokens),
      limit_(payload.limit),
      reason_(std::move(payload.reason))
{
}

std::string LLMError::describe(Kind kind, const Payload& payload)
{
    switch (kind) {
    case Kind::missingAPIKey:
        return payload.text + " is not set.";
    case Kind::unauthorized:
        return endingWithSupportAddress(
            "Glanceway's account key wasn't accepted. Quit and reopen Glanceway; if it keeps happening, email ");
    case Kind::rateLimited:
        return std::string(UserMessage::tooManyRequests);
    case Kind::invalidRequest:
        return UserMessage::somethingWentWrong();
    case Kind::server:
        return serverMessage(payload.status, payload.text);
    case Kind::refused:
        if (!payload.category) return "The model refused this request.";
        // A category of "content_filter" ends the sentence with "(category: content_filter)."
        return "The model refused this request (category: " + *payload.category + ").";
    case Kind::decoding:
        return endingWithSupportAddress(
            "Glanceway couldn't read the server's answer. Try again; if it keeps happening, email ");
    case Kind::transport:
        return std::string(UserMessage::offline);
    case Kind::inputTooLong:
        return "This is too long to summarize in one go. Try a shorter recording.";
    case Kind::modelUnavailable:
        // The modelUnavailable factory sets a reason; the empty string covers a payload without
        // one, which must not be dereferenced.
        return payload.reason ? payload.reason->message() : std::string();
    case Kind::contentBlocked:
        if (auto showable = ServerMessage::showable(payload.text)) return *showable;
        return std::string(contentBlockedMessage);
    case Kind::unsupportedRequest:
        return endingWithSupportAddress(
            "This version of Glanceway can't do that. Check for updates; if it keeps happening, email ");
    case Kind::onDevice:
        return "The on-device model failed: " + payload.text;
    case Kind::overloaded:
        return "Our server is busy right now. Try again in a minute.";
    case Kind::emptyResponse:
        return "The summary came back empty. Try again.";
    case Kind::unsupportedLanguage:
        return "The on-device model doesn't support this document's language.";
    }
    // Each Kind returns from its own case above, so a new Kind without a case would end here with
    // an empty message.
    return {};
}

namespace {

// Starts from a default Payload, so whatever the callback leaves alone stays empty or 0 and does
// not disturb operator==. The callback runs before this returns, which is why callers may capture
// their parameters by reference.
template <typename Fill>
LLMError::Payload payload(Fill fill)
{
    LLMError::Payload value;
    fill(value);
    return value;
}

LLMError::Payload withText(std::string text)
{
    return payload([&](auto& p) { p.text = std::move(text); });
}

} // namespace

LLMError LLMError::missingAPIKey(std::string envVar) { return {Kind::missingAPIKey, withText(std::move(envVar))}; }
LLMError LLMError::unauthorized(std::string text) { return {Kind::unauthorized, withText(std::move(text))}; }
// The delay is kept for callers that wait before trying again; the message does not mention it.
LLMError LLMError::rateLimited(std::optional<double> retryAfter)
{
    return {Kind::rateLimited, payload([&](auto& p) { p.retryAfter = retryAfter; })};
}
LLMError LLMError::invalidRequest(std::string text) { return {Kind::invalidRequest, withText(std::move(text))}; }
LLMError LLMError::server(int status, std::string message)
{
    return {Kind::server, payload([&](auto& p) {
                p.text = std::move(message);
                p.status = status;
            })};
}
LLMError LLMError::refused(std::optional<std::string> category)
{
    return {Kind::refused, payload([&](auto& p) { p.category = std::move(category); })};
}
LLMError LLMError::decoding(std::string text) { return {Kind::decoding, withText(std::move(text))}; }
LLMError LLMError::transport(std::string text) { return {Kind::transport, withText(std::move(text))}; }
// Both counts stay in the payload only: the user sees the same sentence whatever the numbers are.
LLMError LLMError::inputTooLong(std::int64_t estimatedTokens, std::int64_t limit)
{
    return {Kind::inputTooLong, payload([&](auto& p) {
                p.estimatedTokens = estimatedTokens;
                p.limit = limit;
            })};
}
LLMError LLMError::modelUnavailable(ModelUnavailableReason reason)
{
    return {Kind::modelUnavailable, payload([&](auto& p) { p.reason = std::move(reason); })};
}
LLMError LLMError::contentBlocked(std::string text) { return {Kind::contentBlocked, withText(std::move(text))}; }
LLMError LLMError::unsupportedRequest(std::string text) { return {Kind::unsupportedRequest, withText(std::move(text))}; }
LLMError LLMError::onDevice(std::string text) { return {Kind::onDevice, withText(std::move(text))}; }
LLMError LLMError::overloaded() { return {Kind::overloaded, {}}; }
LLMError LLMError::emptyResponse() { return {Kind::emptyResponse, {}}; }
LLMError LLMError::unsupportedLanguage() { return {Kind::unsupportedLanguage, {}}; }

// Compares the kind and the payload but not what(). Two transport errors with the texts "a" and
// "b" show the same offline message and are still unequal.
bool LLMError::operator==(const LLMError& other) const
{
    return kind_ == other.kind_ && text_ == other.text_ && retryAfter_ == other.retryAfter_ && status_ == other.status_
        && category_ == other.category_ && estimatedTokens_ == other.estimatedTokens_ && limit_ == other.limit_
        && reason_ == other.reason_;
}

} // namespace BrevitorKit
