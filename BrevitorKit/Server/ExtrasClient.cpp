/*
 * Turns each operation into one blocking POST and its reply into a typed result. The public
 * methods build a body, hand it to send() with a path and a time limit, and pick one field out of
 * the object that comes back. The destination check, the key header, cancellation and failed
 * statuses are all handled in send(), so a method that gets as far as reading a field knows the
 * status was a success. Feedback alone ignores the reply's content and rewrites some of the
 * failures.
 */
#include "BrevitorKit/Server/ExtrasClient.h"

#include "BrevitorKit/Common/BundleInfo.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Feedback/FeedbackError.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Server/JSONObjectWriter.h"
#include "BrevitorKit/Server/ServerConventions.h"
#include "BrevitorKit/Server/ServerMessage.h"

#include <nlohmann/json.hpp>

namespace BrevitorKit {

namespace {

using nlohmann::json;

constexpr const char* extrasPath = "v1/extras";
constexpr const char* feedbackPath = "v1/feedback";

// A missing field and one of the wrong type fail alike. A successful reply that wasn't JSON also
// ends here, because send() has made it an empty object. An empty string is accepted.
std::string readString(const json& reply, const char* key, const char* failure)
{
    const auto found = reply.find(key);
    if (found == reply.end() || !found->is_string()) throw LLMError::decoding(failure);
    return found->get<std::string>();
}

std::vector<std::string> readStrings(const json& reply, const char* key, const char* failure)
{
    const auto found = reply.find(key);
    if (found == reply.end() || !found->is_array()) throw LLMError::decoding(failure);
    std::vector<std::string> values;
    values.reserve(found->size());
    for (const auto& value : *found) {
        // One item that isn't a string fails the whole list; skipping it would shift the later
        // items out of step with their positions in the reply.
        if (!value.is_string()) throw LLMError::decoding(failure);
        values.push_back(value.get<std::string>());
    }
    return values;
}

// The feedback body, written the way every server body is: ill-formed UTF-8 goes out as U+FFFD.
std::string written(const json& object)
{
    JSONObjectWriter writer;
    // Only flags, integers and texts are carried over. A member of another type is left out
    // without an error, so a new kind of field in the feedback body needs its own branch here.
    for (const auto& [key, value] : object.items()) {
        if (value.is_boolean())
            writer.boolean(key, value.get<bool>());
        else if (value.is_number_integer())
            writer.integer(key, value.get<std::int64_t>());
        else if (value.is_string())
            writer.string(key, value.get_ref<const std::string&>());
    }
    return writer.finish();
}

} // namespace

ExtrasClient::ExtrasClient(std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport)
    : baseURL_(std::move(baseURL))
    , accountKey_(std::move(accountKey))
    , transport_(std::move(transport))
{
}

json ExtrasClient::send(const std::string& path, std::string body, double timeout, std::stop_token token) const
{
    // Stays ahead of everything else, so the address is checked before the key is put into a
    // request.
    ServerConventions::requireKeyDestination(baseURL_);
    HTTPRequest request;
    request.url = ServerConventions::url(baseURL_, path);
    request.method = "POST";
    request.timeoutSeconds = timeout;
    request.headers.set("authorization", ServerConventions::bearer(accountKey_));
    request.headers.set("content-type", "application/json");
    request.body = std::move(body);

    HTTPReply reply;
    try {
        reply = transport_->send(request, token);
    } catch (...) {
        // Once the token is stopped, whatever the transport threw is reported as Cancelled, even a
        // time-out that happened to come first. A reply that still arrives after the stop is
        // returned as usual.
        if (token.stop_requested()) throw Cancelled();
        throw;
    }

    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object either. An HTML error page thus becomes an empty object, and the status below still
    // decides the outcome.
    json object = json::parse(reply.body, nullptr, false);
    if (!object.is_object()) object = json::object();
    const int status = reply.response.statusCode;
    if (ServerConventions::isSuccess(status)) return object;
    const auto message = ServerMessage::message(object);
    throw ServerConventions::statusFailure(
        status, {"The account key wasn't accepted.", message, message.value_or(std::string())});
}

AskAnswer ExtrasClient::ask(const std::string& question, const std::string& summary,
    const std::vector<std::string>& passages, std::stop_token token) const
{
    JSONObjectWriter body;
    body.string("kind", "ask").string("question", question).string("summary", summary).strings("passages", passages);
    // The number is the time limit in seconds. It grows with the work asked for: 60 for a
    // question, 120 for a summary's translation, 180 for transcripts and minutes.
    const json reply = send(extrasPath, body.finish(), 60, token);
    return AskAnswer{readString(reply, "answer", "no answer")};
}

TranslatedText ExtrasClient::translateSummary(const std::string& summary, const std::string& into,
    std::stop_token token) const
{
    JSONObjectWriter body;
    body.string("kind", "translate_summary").string("language", into).string("summary", summary);
    const json reply = send(extrasPath, body.finish(), 120, token);
    return TranslatedText{readString(reply, "summary", "no summary")};
}

TranslatedParagraphs ExtrasClient::translateTranscript(const std::vector<std::string>& paragraphs,
    const std::vector<std::string>& context, const std::string& into, std::stop_token token) const
{
    JSONObjectWriter body;
    body.string("kind", "translate_transcript").string("language", into).strings("paragraphs", paragraphs).strings(
        "context", context);
    const json reply = send(extrasPath, body.finish(), 180, token);
    return TranslatedParagraphs{readStrings(reply, "paragraphs", "no paragraphs")};
}

TranslatedText ExtrasClient::minutesNotes(const std::string& part, std::int64_t index, std::int64_t total,
    std::stop_token token) const
{
    JSONObjectWriter body;
    // Both numbers are sent as given, without a range check, so the caller and the server must
    // agree on where the counting starts.
    body.string("kind", "minutes_notes").string("part", part).integer("index", index).integer("total", total);
    const json reply = send(extrasPath, body.finish(), 180, token);
    return TranslatedText{readString(reply, "notes", "no notes")};
}

TranslatedText ExtrasClient::minutes(const std::string& part, const std::vector<std::string>& notes,
    std::stop_token token) const
{
    JSONObjectWriter body;
    body.string("kind", "minutes").string("part", part).strings("notes", notes);
    const json reply = send(extrasPath, body.finish(), 180, token);
    // TranslatedText only carries the text here and in minutesNotes; neither request names a
    // language.
    return TranslatedText{readString(reply, "minutes", "no minutes")};
}

void ExtrasClient::sendFeedback(const Feedback& feedback, std::stop_token token) const
{
    try {
        // The returned object is dropped: any successful status counts as sent, whatever the body
        // holds.
        send(feedbackPath, written(feedback.body(BundleInfo::shortVersion())), 30, token);
    } catch (const LLMError& error) {
        // Both conditions are needed, since only an error of the server kind is judged by its
        // status. A 429 goes on to be reworded, while a 503 is rethrown as the same LLMError. A
        // TransportError never enters this handler.
        if (error.kind() != LLMError::Kind::server || (error.status() != 400 && error.status() != 429)) throw;
        // An empty text is passed on as no message, so that the fixed sentence below is used
        // instead of a blank one.
        auto shown = ServerMessage::showable(error.text().empty() ? std::nullopt : std::optional(error.text()));
        throw FeedbackError(shown.value_or("That couldn't be sent. Try again."));
    }
}

} // namespace BrevitorKit
