/*
 * Sends a prompt as a JSON POST to a chat-completions server and turns the outcome into an
 * LLMResponse or an exception. complete hands attempt to the retry helper; each attempt checks
 * where the key would go, builds the request, sends it, then gives a successful body to
 * decodeReply and any other status to httpError. The static encoding and decoding functions depend
 * only on their arguments, so they work without a backend or a network.
 */
#include "BrevitorKit/Models/OpenAICompatibleBackend.h"

#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/ModelTransport.h"
#include "BrevitorKit/Models/WireJSON.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Server/JSONObjectWriter.h"
#include "BrevitorKit/Server/KeyDestination.h"
#include "BrevitorKit/Server/Retry.h"
#include "BrevitorKit/Server/ServerConventions.h"

namespace BrevitorKit {

namespace {

using nlohmann::json;

// Writes the key and its colon only; the caller adds the value and any comma between members.
void appendKey(std::string& out, std::string_view key)
{
    JSONObjectWriter::appendQuoted(out, key);
    out += ':';
}

void appendMessage(std::string& out, std::string_view role, std::string_view content)
{
    out += '{';
    appendKey(out, "role");
    JSONObjectWriter::appendQuoted(out, role);
    out += ',';
    appendKey(out, "content");
    JSONObjectWriter::appendQuoted(out, content);
    out += '}';
}

// The host of an address as written, without user, port or the brackets of an IPv6
// literal; none when the address has no authority or an empty host.
std::optional<std::string_view> hostOf(std::string_view address)
{
    const auto mark = address.find("://");
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    std::string_view authority = address.substr(mark + 3);
    // The path is cut off first so that an @ or a colon inside it cannot be taken for a user part
    // or a port.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last @ counts, so a user part that contains one is dropped whole. This must precede the
    // colon search, or "u:p@host" would give "u".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    // An IPv6 literal contains colons itself, so "[::1]:8080" is read up to its bracket and gives
    // "::1".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return std::nullopt;
    return host;
}

// A lenient text member: a text as it is, an integer as its decimal text when allowed,
// anything else absent.
std::optional<std::string> lenientText(const json& object, std::string_view key, bool integerAllowed)
{
    const json* value = WireJSON::present(object, key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (integerAllowed && value->is_number_integer()) return value->dump();
    return std::nullopt;
}

// Only the code may be a number: 1234 becomes the text "1234", while a numeric message or type
// counts as absent.
OpenAICompatibleBackend::ErrorDetail detailOf(const json& error)
{
    return {lenientText(error, "message", false), lenientText(error, "type", false), lenientText(error, "code", true)};
}

} // namespace

std::string_view OpenAICompatibleBackend::rawValue(TokenLimitField field)
{
    switch (field) {
    case TokenLimitField::maxCompletionTokens:
        return "max_completion_tokens";
    case TokenLimitField::maxTokens:
        return "max_tokens";
    }
    return {};
}

// Searches through rawValue, so both directions share one spelling. A new field must also join
// allTokenLimitFields to be found here.
std::optional<OpenAICompatibleBackend::TokenLimitField> OpenAICompatibleBackend::tokenLimitField(std::string_view raw)
{
    for (const TokenLimitField field : allTokenLimitFields)
        if (rawValue(field) == raw) return field;
    return std::nullopt;
}

OpenAICompatibleBackend::OpenAICompatibleBackend(std::string baseURL, std::optional<std::string> apiKey,
    std::string model, std::int64_t contextTokens, TokenLimitField tokenLimitField, std::int64_t maxRetries,
    std::shared_ptr<HTTPTransport> transport, Sleep sleep)
    : baseURL_(std::move(baseURL)),
      apiKey_(std::move(apiKey)),
      model_(std::move(model)),
      tokenLimitField_(tokenLimitField),
      maxRetries_(maxRetries),
      transport_(std::move(transport)),
      sleep_(std::move(sleep)),
      contextTokens_(contextTokens)
{
}

OpenAICompatibleBackend OpenAICompatibleBackend::fromEnvironment(const EnvironmentLookup& environment,
    const std::string& apiKeyEnv, std::string baseURL, std::string model, std::int64_t contextTokens,
    TokenLimitField tokenLimitField)
{
    std::optional<std::string> key;
    if (!apiKeyEnv.empty()) {
        // A lookup that tests false is not called and counts as an unset variable, which ends in
        // missingAPIKey.
        key = environment ? environment(apiKeyEnv) : std::nullopt;
        if (!key || key->empty()) throw LLMError::missingAPIKey(apiKeyEnv);
    }
    return OpenAICompatibleBackend(std::move(baseURL), std::move(key), std::move(model), contextTokens,
        tokenLimitField, 2, std::make_shared<CurlTransport>(), systemSleep);
}

std::string OpenAICompatibleBackend::name() const
{
    const auto host = hostOf(baseURL_);
    return "openai-compatible:" + model_ + "@" + std::string(host ? *host : std::string_view(baseURL_));
}

LLMResponse OpenAICompatibleBackend::complete(const LLMRequest& request, std::stop_token token)
{
    // Each try runs attempt afresh, including the key check and the building of the body. attempt
    // reports failure by throwing, which is how the retry helper learns of it.
    return Retry::withRetries(maxRetries_, sleep_, token, [&] { return attempt(request, token); }, Retry::uncapped);
}

LLMResponse OpenAICompatibleBackend::attempt(const LLMRequest& request, const std::stop_token& token) const
{
    // A key never travels unencrypted, however the backend was made.
    if (apiKey_) {
        // Runs before the request is built, so a refused address causes no network call.
        if (auto problem = KeyDestination::problem(baseURL_, baseURLOption))
            throw LLMError::invalidRequest(std::move(*problem));
    }
    const HTTPReply reply = ModelTransport::send(*transport_, makeURLRequest(request), token);
    // The transport returns a reply of any status, so an HTTP failure becomes an exception only
    // here.
    if (!ServerConventions::isSuccess(reply.response.statusCode))
        throw httpError(reply.response.statusCode, reply.body, reply.response);
    return decodeReply(reply.body);
}

HTTPRequest OpenAICompatibleBackend::makeURLRequest(const LLMRequest& request) const
{
    HTTPRequest http;
    http.url = ServerConventions::url(baseURL_, "chat/completions");
    http.method = "POST";
    // Applies to a single attempt, since each retry builds its own request.
    http.timeoutSeconds = 600;
    http.headers.set("content-type", "application/json");
    if (apiKey_) http.headers.set("authorization", "Bearer " + *apiKey_);
    http.body = requestBody(request, model_, tokenLimitField_);
    return http;
}

// System "S", prompt "P", model "m", a limit of 100 and maxTokens give
// {"model":"m","messages":[{"role":"system","content":"S"},{"role":"user","content":"P"}],"max_tokens":100}.
std::string OpenAICompatibleBackend::requestBody(
    const LLMRequest& request, std::string_view model, TokenLimitField field)
{
    // Written straight into the text: a prompt may hold a whole transcript. Ill-formed UTF-8
    // goes out as U+FFFD.
    std::string body = "{";
    appendKey(body, "model");
    JSONObjectWriter::appendQuoted(body, model);
    body += ',';
    appendKey(body, "messages");
    body += '[';
    // The comma belongs to the system message; without one the array must begin directly with the
    // user message.
    if (request.system) {
        appendMessage(body, "system", *request.system);
        body += ',';
    }
    appendMessage(body, "user", request.prompt);
    body += "],";
    appendKey(body, rawValue(field));
    body += std::to_string(request.maxOutputTokens);
    body += '}';
    return body;
}

// Failures have an order: a malformed record is a decoding error even if it also holds a refusal,
// and a refusal wins over empty text.
LLMResponse OpenAICompatibleBackend::decodeReply(std::string_view body)
{
    const json reply = WireJSON::parsedObject(body);
    const json* choices = WireJSON::present(reply, "choices");
    if (!choices) throw LLMError::decoding("The reply has no \"choices\".");
    if (!choices->is_array()) throw LLMError::decoding("\"choices\" is not an array.");

    // The whole record decodes before anything in it is acted on.
    struct Choice {
        std::optional<std::string> content;
        std::optional<std::string> refusal;
        std::optional<std::string> finishReason;
    };
    // Only the first choice supplies the answer, yet later ones are checked too, so a second
    // choice without a "message" fails the whole reply.
    std::optional<Choice> first;
    for (const json& element : *choices) {
        if (!element.is_object()) throw LLMError::decoding("A choice is not an object.");
        const json* message = WireJSON::optionalObject(element, "message");
        if (!message) throw LLMError::decoding("A choice has no \"message\".");
        Choice choice{WireJSON::optionalString(*message, "content"), WireJSON::optionalString(*message, "refusal"),
            WireJSON::optionalString(element, "finish_reason")};
        if (!first) first = std::move(choice);
    }
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    // Usage is optional; without it both counts stay empty rather than 0.
    if (const json* usage = WireJSON::optionalObject(reply, "usage")) {
        inputTokens = WireJSON::usageCount(*usage, "prompt_tokens");
        outputTokens = WireJSON::usageCount(*usage, "completion_tokens");
    }

    // An empty "choices" array is well formed, so it counts as an empty answer and not as a
    // decoding failure.
    if (!first) throw LLMError::emptyResponse();
    // An empty refusal text counts as no refusal.
    if (first->refusal && !first->refusal->empty()) throw LLMError::refused(std::nullopt);
    // An absent finish reason equals no text, so it passes this test and the one for "length"
    // below.
    if (first->finishReason == "content_filter") throw LLMError::refused("content_filter");
    LLMResponse response;
    // value_or yields a temporary, so the trimmed text is copied into a string within the same
    // expression. Absent content becomes empty and fails the next check.
    response.text = std::string(UnicodeText::trimmed(first->content.value_or("")));
    if (response.text.empty()) throw LLMError::emptyResponse();
    response.inputTokens = inputTokens;
    response.outputTokens = outputTokens;
    // Text cut short by the output limit is still returned, with this flag set; if nothing was
    // written before the limit, emptyResponse has already been thrown.
    response.truncated = first->finishReason == "length";
    return response;
}

std::optional<OpenAICompatibleBackend::ErrorDetail> OpenAICompatibleBackend::errorDetail(std::string_view body)
{
    // With exceptions turned off, text that is not JSON parses to a discarded value, which is
    // neither object nor array and so ends as no detail.
    const json envelope = json::parse(body, nullptr, false);
    if (envelope.is_object()) {
        const json* error = WireJSON::present(envelope, "error");
        if (error && error->is_object()) return detailOf(*error);
        return std::nullopt;
    }
    // The array form decodes only when every element is an envelope: an object whose
    // "error", when there is one, is an object. Otherwise the body's text is the message.
    if (!envelope.is_array() || envelope.empty()) return std::nullopt;
    // Every element is checked before the first is used, so [{"error":{}},5] gives no detail.
    for (const json& element : envelope) {
        if (!element.is_object()) return std::nullopt;
        const json* error = WireJSON::present(element, "error");
        if (error && !error->is_object()) return std::nullopt;
    }
    // Only the first element is consulted: [{},{"error":{"message":"x"}}] gives none.
    if (const json* error = WireJSON::present(envelope.front(), "error")) return detailOf(*error);
    return std::nullopt;
}

// The message comes from the error detail, else from the whole body if it is valid UTF-8, else
// from the status: an empty body with 502 gives "HTTP 502". The status then picks the case, and
// rateLimited and overloaded drop the message.
LLMError OpenAICompatibleBackend::httpError(int status, std::string_view body, const HTTPResponse& response)
{
    const std::optional<ErrorDetail> detail = errorDetail(body);
    std::string message;
    if (detail && detail->message)
        message = *detail->message;
    else if (!body.empty() && UnicodeText::isValidUTF8(body))
        message = std::string(body);
    else
        message = "HTTP " + std::to_string(status);

    switch (status) {
    case 401:
    case 403:
        return LLMError::unauthorized(std::move(message));
    case 429:
        // An exhausted quota does not pass by waiting.
        if (detail && (detail->code == "insufficient_quota" || detail->type == "insufficient_quota"))
            return LLMError::invalidRequest(std::move(message));
        // The delay is taken from the response, not from the error body.
        return LLMError::rateLimited(Retry::retryAfter(response));
    case 400:
    case 404:
    case 413:
    case 422:
        return LLMError::invalidRequest(std::move(message));
    case 529:
        return LLMError::overloaded();
    // Takes any status not listed above, so 409 lands here as well as 500, and the status is kept
    // for serverMessage to choose its wording.
    default:
        return LLMError::server(status, std::move(message));
    }
}

} // namespace BrevitorKit
