/*
 * Sends one piece of PCM to the server and turns its JSON reply into timed segments. A call checks
 * the base URL before using the key, builds the address, lends the caller's bytes to the request,
 * and then either decodes the reply or throws a failure made from the status. Decoding is strict:
 * a field that is missing where required, or has the wrong type, fails the whole reply with a
 * decoding error that names it.
 */
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"

#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Server/ServerConventions.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace BrevitorKit {

namespace {

using nlohmann::json;

// RFC 3986 unreserved characters stay, every other byte becomes %XX.
std::string percentEncoded(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char character : text) {
        // Made unsigned so that bytes from 0x80 up stay positive as an index into `hex`. The two
        // bytes of "é", C3 and A9, become "%C3%A9", and a space becomes "%20".
        const auto byte = static_cast<unsigned char>(character);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

// Returns a reference into `object`, which must outlive its use. `where` only words the error
// message.
const json& required(const json& object, const char* key, const char* where)
{
    const auto found = object.find(key);
    if (found == object.end()) throw LLMError::decoding(std::string(where) + " has no \"" + key + "\".");
    return *found;
}

// Whole numbers are accepted as well as fractions, so 12 reads as 12.0.
double number(const json& object, const char* key, const char* where)
{
    const json& value = required(object, key, where);
    if (!value.is_number()) throw LLMError::decoding(std::string("\"") + key + "\" of " + where + " is not a number.");
    return value.get<double>();
}

std::string text(const json& object, const char* key, const char* where)
{
    const json& value = required(object, key, where);
    if (!value.is_string()) throw LLMError::decoding(std::string("\"") + key + "\" of " + where + " is not a text.");
    return value.get<std::string>();
}

// Missing and null both read as none.
std::optional<std::string> optionalText(const json& object, const char* key, const char* where)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw LLMError::decoding(std::string("\"") + key + "\" of " + where + " is not a text.");
    return found->get<std::string>();
}

} // namespace

ProxyTranscriptionClient::ProxyTranscriptionClient(
    std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport)
    : baseURL(std::move(baseURL))
    , accountKey(std::move(accountKey))
    , transport(std::move(transport))
{
}

std::string ProxyTranscriptionClient::address(double start, const std::optional<std::string>& language) const
{
    // "%.3f" in the C locale, whatever the user's: the application runs under their LC_NUMERIC.
    char formatted[400];
    // Rounds to milliseconds, so 12.3456 gives "12.346". Even the longest finite double in this
    // form takes 309 digits, a sign, a point and three decimals, 314 characters in all, so the
    // buffer can't run out and the error code needn't be read. Nothing terminates the text; `end`
    // marks where it stops.
    const auto end = std::to_chars(formatted, formatted + sizeof formatted, start, std::chars_format::fixed, 3).ptr;
    std::string url = ServerConventions::url(baseURL, "v1/transcribe") + "?start="
        + percentEncoded(std::string(formatted, end));
    if (language) url += "&language=" + percentEncoded(*language);
    return url;
}

TranscribedPiece ProxyTranscriptionClient::decode(const std::string& body)
{
    // The parser's own exceptions are turned into LLMError here, and the type checks that follow
    // keep the library from throwing on a reply of another shape.
    json reply;
    try {
        reply = json::parse(body);
    } catch (const json::exception& error) {
        throw LLMError::decoding(std::string("The reply is not JSON: ") + error.what());
    }
    if (!reply.is_object()) throw LLMError::decoding("The reply is not a JSON object.");
    const json& segments = required(reply, "segments", "the reply");
    if (!segments.is_array()) throw LLMError::decoding("\"segments\" of the reply is not an array.");

    TranscribedPiece piece;
    piece.segments.reserve(segments.size());
    for (const json& item : segments) {
        if (!item.is_object()) throw LLMError::decoding("A segment is not a JSON object.");
        Transcript::Segment segment;
        segment.start = number(item, "start", "a segment");
        segment.end = number(item, "end", "a segment");
        segment.text = text(item, "text", "a segment");
        segment.speaker = optionalText(item, "speaker", "a segment");
        piece.segments.push_back(std::move(segment));
    }
    // The language may be missing or null, unlike the segments; an empty segments array is
    // accepted and gives a piece without text.
    piece.language = optionalText(reply, "language", "the reply");
    return piece;
}

TranscribedPiece ProxyTranscriptionClient::transcribe(
    std::string& pcm, double start, const std::optional<std::string>& language, std::stop_token token)
{
    // Comes first, so a refused URL throws before the key is put in a header and while `pcm` is
    // still untouched.
    ServerConventions::requireKeyDestination(baseURL);
    HTTPRequest request;
    request.url = address(start, language);
    request.method = "POST";
    request.timeoutSeconds = 180;
    request.headers = HTTPHeaders{
        {"authorization", ServerConventions::bearer(accountKey)},
        {"content-type", "audio/L16; rate=16000; channels=1"},
        {"accept", "application/json"},
    };
    // The bytes travel in the request and come back to the caller however the send ends.
    request.body = std::move(pcm);
    // The destructor runs on a normal return and on a throw from the transport, the decoder or the
    // status failure alike. `giveBack` is declared after `request`, so it is destroyed first,
    // while the body still exists. Nothing that can throw may come between the move above and this
    // declaration, or the caller would lose the bytes.
    struct GiveBack {
        std::string& pcm;
        HTTPRequest& request;
        ~GiveBack() { pcm = std::move(*request.body); }
    } giveBack{pcm, request};

    const HTTPReply reply = transport->send(request, token);
    const int status = reply.response.statusCode;
    if (ServerConventions::isSuccess(status)) return decode(reply.body);
    // A 451's body is not read: the fixed message is used.
    const std::string message = status == 451 ? std::string() : ServerConventions::replyStart(reply.body);
    throw ServerConventions::statusFailure(status, {std::string(unauthorizedMessage), std::nullopt, message});
}

} // namespace BrevitorKit
