/*
 * Turns a summary task into an HTTP call to a completion server and the JSON reply into an
 * LLMResponse. connect reads the server's configuration through a temporary probe, checks it, and
 * only then builds the backend the caller keeps. complete runs attempt under Retry; attempt builds
 * a request, sends it, and hands the reply to completion on a success status or to httpError
 * otherwise. No method here changes the fields after construction, so repeated tries start from
 * the same state.
 */
#include "BrevitorKit/Models/ProxyBackend.h"

#include "BrevitorKit/BrevitorKit.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Server/JSONObjectWriter.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/ModelTransport.h"
#include "BrevitorKit/Models/WireJSON.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Server/Retry.h"
#include "BrevitorKit/Server/ServerConventions.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace BrevitorKit {

namespace {

using nlohmann::json;

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
// Added to the chunk size to give the context size; connect caps the announced chunk at largest -
// 1024 so that this sum still fits.
constexpr std::int64_t reservedTokens = 1024;

using WireJSON::integer;

using WireJSON::parsedObject;
using WireJSON::present;

// A null fails like a missing key, because present returns no value for either. Numbers past the
// 64-bit range arrive held at the largest and negative ones pass, so the caller has to check the
// range, as connect does.
std::int64_t requiredInteger(const json& object, const char* key)
{
    const json* value = present(object, key);
    if (!value) throw LLMError::decoding(std::string("The reply has no \"") + key + "\".");
    auto number = integer(*value);
    if (!number) throw LLMError::decoding(std::string("\"") + key + "\" is not an integer.");
    return *number;
}

// A count the server gives; a negative one is a fault of the server's and counts as absent.
std::optional<std::int64_t> count(const json& value)
{
    // Zero is kept: 0 gives 0, while -1, 3.0 and "3" give nullopt.
    const auto number = integer(value);
    if (!number || *number < 0) return std::nullopt;
    return number;
}

// The "error" object of a failed reply. Each field is read on its own; one of the wrong
// type, or a negative count, counts as absent, and a body that is not JSON leaves all of them absent.
struct ErrorDetail {
    std::optional<std::string> message;
    std::optional<std::int64_t> maxChunkTokens;
    std::optional<std::int64_t> inputTokens;
};

ErrorDetail errorDetail(const std::string& body)
{
    ErrorDetail detail;
    // The last argument turns parse exceptions off. A body that is not JSON then yields a
    // discarded value, which is not an object, so the next line returns the empty detail and the
    // caller can still report the HTTP status.
    const json reply = json::parse(body, nullptr, false);
    if (!reply.is_object()) return detail;
    const auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return detail;
    if (const auto message = error->find("message"); message != error->end() && message->is_string())
        detail.message = message->get<std::string>();
    if (const auto limit = error->find("max_chunk_tokens"); limit != error->end()) detail.maxChunkTokens = count(*limit);
    if (const auto input = error->find("input_tokens"); input != error->end()) detail.inputTokens = count(*input);
    return detail;
}

// The text whose size a 413 estimates when the server gives no count.
std::string sentText(const SummaryTask& task)
{
    return std::visit(
        [](const auto& kind) -> std::string {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, SummaryTask::Single>) {
                return kind.document;
            } else if constexpr (std::is_same_v<Kind, SummaryTask::Map>) {
                // Only the body counts here; the overlap, which requestBody sends separately as
                // "context", is not part of the estimate.
                return kind.chunk.body;
            } else {
                // Whatever is neither Single nor Map lands here, so a further kind needs notes to
                // compile, or a branch of its own. The separator goes between notes only: "a" and
                // "b" give two lines with no line feed at the end, and no notes give an empty
                // text.
                std::string joined;
                for (std::size_t i = 0; i < kind.notes.size(); ++i) {
                    if (i > 0) joined += '\n';
                    joined += kind.notes[i];
                }
                return joined;
            }
        },
        task.kind);
}

// Style and output limit are common to all kinds; the visit adds the fields of the kind at hand,
// and "task" tells the server which set it gets.
std::string requestBody(const SummaryTask& task, std::int64_t maxOutputTokens)
{
    JSONObjectWriter body;
    body.string("style", rawValue(task.style)).integer("max_output_tokens", maxOutputTokens);
    std::visit(
        [&body](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, SummaryTask::Single>) {
                body.string("task", "single").string("text", kind.document);
            } else if constexpr (std::is_same_v<Kind, SummaryTask::Map>) {
                // The index is raised by one on the wire: index 0 with a total of 3 is sent as
                // part 1 of 3.
                body.string("task", "map")
                    .string("text", kind.chunk.body)
                    .integer("part", kind.chunk.index + 1)
                    .integer("total", kind.total);
                // A chunk without overlap sends no "context" key at all rather than an empty one.
                if (!kind.chunk.overlap.empty()) body.string("context", kind.chunk.overlap);
            } else {
                body.string("task", "reduce").strings("notes", kind.notes).boolean("final", kind.final);
            }
        },
        task.kind);
    return body.finish();
}

// Shared by both requests. The account key travels in the authorization header, which is why
// attempt and fetchConfig call requireKeyDestination on the base URL before they build anything.
HTTPHeaders serverHeaders(const std::string& accountKey)
{
    return HTTPHeaders{
        {"authorization", ServerConventions::bearer(accountKey)},
        {"accept", "application/json"},
        {"user-agent", userAgent()},
    };
}

// Each type is tested before the value is read, so a wrong type surfaces as a decoding error and
// not as an exception of the JSON library.
LLMResponse completion(const std::string& body)
{
    const json reply = parsedObject(body);
    const json* text = present(reply, "text");
    if (!text) throw LLMError::decoding("The reply has no \"text\".");
    if (!text->is_string()) throw LLMError::decoding("\"text\" is not a text.");

    LLMResponse response;
    // The three optional members follow one pattern: missing or null leaves the response's
    // default, while a wrong type fails the whole reply.
    if (const json* truncated = present(reply, "truncated")) {
        if (!truncated->is_boolean()) throw LLMError::decoding("\"truncated\" is not a Boolean.");
        response.truncated = truncated->get<bool>();
    }
    if (const json* usage = present(reply, "usage")) {
        if (!usage->is_object()) throw LLMError::decoding("\"usage\" is not an object.");
        response.inputTokens = WireJSON::usageCount(*usage, "input_tokens");
        response.outputTokens = WireJSON::usageCount(*usage, "output_tokens");
    }
    if (const json* route = present(reply, "route")) {
        if (!route->is_string()) throw LLMError::decoding("\"route\" is not a text.");
        response.route = route->get<std::string>();
    }
    // Only a reply that decodes as a whole is looked at for an empty text.
    response.text = std::string(UnicodeText::trimmed(text->get_ref<const std::string&>()));
    // Tested after trimming, so a text that trimming reduces to nothing is refused too.
    if (response.text.empty()) throw LLMError::emptyResponse();
    return response;
}

} // namespace

ProxyBackend::ProxyBackend(std::string baseURL, std::string accountKey, std::int64_t maxChunkTokens,
    std::int64_t maxRetries, std::shared_ptr<HTTPTransport> transport, Sleep sleep)
    : baseURL_(std::move(baseURL)),
      accountKey_(std::move(accountKey)),
      maxRetries_(maxRetries),
      transport_(std::move(transport)),
      sleep_(std::move(sleep)),
      maxChunkTokens_(maxChunkTokens)
{
}

std::int64_t ProxyBackend::contextTokens() const
{
    // Compared before adding, so an overflowing sum is never computed: 90000 gives 91024, and a
    // size above largest - 1024 gives largest.
    return maxChunkTokens_ > largest - reservedTokens ? largest : maxChunkTokens_ + reservedTokens;
}

LLMResponse ProxyBackend::complete(const LLMRequest& request, std::stop_token token)
{
    if (!request.task) {
        // Cancellation goes first, so a cancelled call without a task ends as cancelled and not as
        // an unsupported request.
        throwIfCancelled(token);
        throw LLMError::unsupportedRequest("The proxy needs a summary task, not a free-form prompt.");
    }
    // Each try calls attempt anew, which builds a fresh request. The task is dereferenced only
    // behind the check above.
    return Retry::withRetries(
        maxRetries_, sleep_, token, [&] { return attempt(*request.task, request.maxOutputTokens, token); });
}

ProxyBackend ProxyBackend::connect(std::string baseURL, std::string accountKey, std::int64_t maxRetries,
    std::shared_ptr<HTTPTransport> transport, Sleep sleep, std::stop_token token)
{
    // The probe gets copies, because the originals are still needed below, where they are moved
    // into the final backend. Its default chunk size matters only as the limit httpError names
    // when a 413 gives none.
    const ProxyBackend probe(baseURL, accountKey, defaultMaxChunkTokens, maxRetries, transport, sleep);
    const ConfigBody config = Retry::withRetries(maxRetries, sleep, token, [&] { return probe.fetchConfig(token); });
    // A stop requested while the reply was under way wins over the contract and chunk size errors
    // below.
    throwIfCancelled(token);
    if (config.contract != contractVersion)
        throw LLMError::unsupportedRequest("The proxy speaks contract " + std::to_string(config.contract)
            + "; this app speaks " + std::to_string(contractVersion) + ". Update the app.");
    // Too small a chunk would leave the summariser no chunker it may build; too large a
    // one would overflow contextTokens.
    if (config.maxChunkTokens < minimumMaxChunkTokens)
        throw LLMError::decoding("The proxy announced chunks of " + std::to_string(config.maxChunkTokens)
            + " tokens; at least " + std::to_string(minimumMaxChunkTokens) + " are needed.");
    // After this cap contextTokens can add its 1024 exactly. An announced size past the integer
    // range arrives here as largest and becomes largest - 1024.
    const std::int64_t maxChunkTokens = std::min(config.maxChunkTokens, largest - reservedTokens);
    return ProxyBackend(std::move(baseURL), std::move(accountKey), maxChunkTokens, maxRetries, std::move(transport),
        std::move(sleep));
}

LLMResponse ProxyBackend::attempt(const SummaryTask& task, std::int64_t maxOutputTokens, std::stop_token token) const
{
    // Must come before sending, since the request carries the account key.
    ServerConventions::requireKeyDestination(baseURL_);
    const HTTPReply reply = send(makeURLRequest(task, maxOutputTokens), token);
    // The sent text is gathered only for a failed reply, where a 413 without a count needs its
    // size.
    if (!ServerConventions::isSuccess(reply.response.statusCode))
        throw httpError(reply.response.statusCode, reply.body, reply.response, sentText(task));
    return completion(reply.body);
}

ProxyBackend::ConfigBody ProxyBackend::fetchConfig(std::stop_token token) const
{
    ServerConventions::requireKeyDestination(baseURL_);
    HTTPRequest request;
    request.url = ServerConventions::url(baseURL_, "v1/config");
    request.method = "GET";
    request.timeoutSeconds = 30;
    request.headers = serverHeaders(accountKey_);
    const HTTPReply reply = send(request, token);
    if (!ServerConventions::isSuccess(reply.response.statusCode))
        throw httpError(reply.response.statusCode, reply.body, reply.response, "");
    const json body = parsedObject(reply.body);
    // Braced initialisers run from left to right, so when both keys are missing the error names
    // "contract". The values are not judged here; connect checks the contract and the range.
    return ConfigBody{requiredInteger(body, "contract"), requiredInteger(body, "max_chunk_tokens")};
}

HTTPRequest ProxyBackend::makeURLRequest(const SummaryTask& task, std::int64_t maxOutputTokens) const
{
    HTTPRequest request;
    request.url = ServerConventions::url(baseURL_, "v1/complete");
    request.method = "POST";
    request.timeoutSeconds = 600;
    request.headers = serverHeaders(accountKey_);
    // Only this request has a body, so the content type is set here and not in serverHeaders.
    request.headers.set("content-type", "application/json");
    // Ill-formed UTF-8 in a text is sent as U+FFFD rather than failing the summary.
    request.body = requestBody(task, maxOutputTokens);
    return request;
}

HTTPReply ProxyBackend::send(const HTTPRequest& request, std::stop_token token) const
{
    return ModelTransport::send(*transport_, request, token);
}

// The message is the server's own if the error object has one, else the body itself, else the bare
// status. The response is passed as well because a 429 takes its waiting time from it.
LLMError ProxyBackend::httpError(
    int status, const std::string& body, const HTTPResponse& response, const std::string& sent) const
{
    const ErrorDetail detail = errorDetail(body);
    const std::string message = detail.message ? *detail.message : bodyText(body, status);
    const ServerConventions::StatusTexts texts{message, message, message};
    // The callback names the codes this backend maps itself; nullopt leaves any other code to
    // statusFailure.
    return ServerConventions::statusFailure(status, texts, [&](int code) -> std::optional<LLMError> {
        switch (code) {
        case 413:
            // The two figures fall back separately: a reply with only "input_tokens" still gets
            // this backend's own chunk size as its limit. The argument of value_or is evaluated
            // either way, so the estimate is computed even when the server gave a count.
            return LLMError::inputTooLong(
                detail.inputTokens.value_or(TokenEstimate::tokens(sent)), detail.maxChunkTokens.value_or(maxChunkTokens_));
        case 400:
        case 404:
        case 422:
            return LLMError::invalidRequest(message);
        case 429:
            return LLMError::rateLimited(Retry::retryAfter(response));
        default:
            return std::nullopt;
        }
    });
}

std::string ProxyBackend::bodyText(const std::string& body, int status)
{
    // Reached only when the error object held no message. Binary or empty bodies are replaced, for
    // example by "HTTP 502".
    if (!body.empty() && UnicodeText::isValidUTF8(body)) return body;
    return "HTTP " + std::to_string(status);
}

} // namespace BrevitorKit
