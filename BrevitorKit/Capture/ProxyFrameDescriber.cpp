#include "BrevitorKit/Capture/ProxyFrameDescriber.h"

#include "BrevitorKit/Common/Base64.h"
#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/WireJSON.h"
#include "BrevitorKit/Server/JSONObjectWriter.h"
#include "BrevitorKit/Server/ServerConventions.h"

#include <charconv>
#include <cstring>

namespace BrevitorKit {

namespace {

// Room for a text once escaped: most texts grow little, and the body is held at once.
std::size_t quotedRoom(std::string_view text) { return text.size() + text.size() / 8 + 8; }

// Base64 with room for the escaped slashes of its usual share (one character in 64), doubled.
std::size_t imageRoom(std::size_t bytes)
{
    const std::size_t encoded = (bytes + 2) / 3 * 4;
    return encoded + encoded / 32;
}

// The describe body writes a slash inside a string as "\/". What was appended from `from` on
// is quoted text or Base64, where a slash only stands for itself.
void escapeSlashes(std::string& out, std::size_t from)
{
    std::size_t slashes = 0;
    for (const char* at = out.data() + from;
         (at = static_cast<const char*>(std::memchr(at, '/', std::size_t(out.data() + out.size() - at)))); ++at)
        ++slashes;
    if (slashes == 0) return;
    std::size_t end = out.size();
    out.resize(out.size() + slashes);
    char* const data = out.data();
    // Moved back from the end a run at a time; once every slash is passed the rest is in place.
    for (std::size_t write = out.size(); write > end;) {
        const auto slash
            = static_cast<std::size_t>(static_cast<const char*>(::memrchr(data + from, '/', end - from)) - data);
        const std::size_t run = end - slash - 1;
        write -= run;
        std::memmove(data + write, data + slash + 1, run);
        data[--write] = '/';
        data[--write] = '\\';
        end = slash;
    }
}

// Appends the text quoted, its slashes escaped.
void appendString(std::string& out, std::string_view text)
{
    const std::size_t from = out.size();
    JSONObjectWriter::appendQuoted(out, text);
    escapeSlashes(out, from);
}

// The shortest decimal that reads back as the same number; whole numbers without a fraction.
void appendNumber(std::string& out, double number)
{
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

} // namespace

ProxyFrameDescriber::ProxyFrameDescriber(
    std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport)
    : baseURL(std::move(baseURL))
    , accountKey(std::move(accountKey))
    , transport(std::move(transport))
{
}

std::string ProxyFrameDescriber::body(std::vector<FrameToDescribe> frames, std::string_view context)
{
    // Written straight into one string of the right size: a batch's pictures are the bulk of
    // it, so they are neither copied into a document first nor kept beside their encoding.
    std::size_t room = 32 + (context.empty() ? 0 : quotedRoom(context));
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto& frame = frames[index];
        JSONCoding::finite(frame.time, JSONCoding::path(JSONCoding::path("frames", index), "time"));
        room += 64 + imageRoom(frame.jpeg.size()) + (frame.onScreenText.empty() ? 0 : quotedRoom(frame.onScreenText));
    }
    std::string out;
    out.reserve(room);
    out += "{\"frames\":[";
    for (auto& frame : frames) {
        if (&frame != &frames.front()) out += ',';
        out += "{\"time\":";
        appendNumber(out, frame.time);
        // Base64 needs no escaping but for its slashes.
        out += ",\"image\":\"";
        const std::size_t image = out.size();
        Base64::append(out, frame.jpeg);
        escapeSlashes(out, image);
        std::vector<std::uint8_t>().swap(frame.jpeg);
        out += '"';
        if (!frame.onScreenText.empty()) {
            out += ",\"text\":";
            appendString(out, frame.onScreenText);
        }
        out += '}';
    }
    out += ']';
    if (!context.empty()) {
        out += ",\"context\":";
        appendString(out, context);
    }
    out += '}';
    return out;
}

std::vector<FrameDescription> ProxyFrameDescriber::descriptions(std::string_view reply)
{
    const nlohmann::json object = WireJSON::parsedObject(reply);
    try {
        const auto& list = JSONCoding::required(object, "descriptions", "");
        JSONCoding::requireArray(list, "descriptions");
        std::vector<FrameDescription> result;
        result.reserve(list.size());
        for (std::size_t index = 0; index < list.size(); ++index)
            result.push_back(decodeFrameDescription(list[index], JSONCoding::path("descriptions", index)));
        return result;
    } catch (const DecodingError& error) {
        throw LLMError::decoding(error.what());
    }
}

std::vector<FrameDescription> ProxyFrameDescriber::describe(
    std::vector<FrameToDescribe> frames, const std::string& context, std::stop_token token)
{
    HTTPRequest request = ServerConventions::jsonPost(baseURL, "v1/describe", accountKey, timeout);
    request.body = body(std::move(frames), context);

    const HTTPReply reply = transport->send(request, token);
    const int status = reply.response.statusCode;
    if (ServerConventions::isSuccess(status)) return descriptions(reply.body);
    // The bodies of 401, 403 and 451 are not read: their messages are fixed.
    const bool fixedMessage = status == 401 || status == 403 || status == 451;
    const std::string message = fixedMessage ? std::string() : ServerConventions::replyStart(reply.body);
    throw ServerConventions::statusFailure(status, {std::string(unauthorizedMessage), std::nullopt, message});
}

} // namespace BrevitorKit
