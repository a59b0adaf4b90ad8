#include "BrevitorKit/Capture/ProxyPictureModerator.h"

#include "BrevitorKit/Common/Base64.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Server/ServerConventions.h"

#include <nlohmann/json.hpp>

namespace BrevitorKit {

namespace {

constexpr std::size_t messageBytes = 300;

void appendUTF8(std::string& text, char32_t scalar)
{
    if (scalar < 0x80) {
        text += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        text += static_cast<char>(0xC0 | (scalar >> 6));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        text += static_cast<char>(0xE0 | (scalar >> 12));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (scalar >> 18));
        text += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// The first bytes of the reply as text; ill-formed sequences, a character cut at the end
// among them, read as U+FFFD.
std::string messageText(std::string_view body)
{
    const std::string_view head = body.substr(0, messageBytes);
    if (UnicodeText::isValidUTF8(head)) return std::string(head);
    std::string text;
    std::size_t position = 0;
    while (position < head.size()) appendUTF8(text, UnicodeText::nextScalar(head, position));
    return text;
}

} // namespace

ProxyPictureModerator::ProxyPictureModerator(
    std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport)
    : baseURL(std::move(baseURL))
    , accountKey(std::move(accountKey))
    , transport(std::move(transport))
{
}

PictureVerdict ProxyPictureModerator::moderate(const std::vector<std::uint8_t>& jpeg, std::stop_token token)
{
    ServerConventions::requireKeyDestination(baseURL);
    HTTPRequest request;
    request.url = ServerConventions::url(baseURL, "v1/moderate");
    request.method = "POST";
    request.timeoutSeconds = timeout;
    request.headers = HTTPHeaders{
        {"authorization", ServerConventions::bearer(accountKey)},
        {"content-type", "application/json"},
    };
    request.body = nlohmann::json{{"image", Base64::encoded(jpeg)}}.dump();

    const HTTPReply reply = transport->send(request, token);
    const int status = reply.response.statusCode;
    if (ServerConventions::isSuccess(status)) return PictureVerdict::fine;
    if (status == 451) return PictureVerdict::blocked;
    throw LLMError::server(status, messageText(reply.body));
}

} // namespace BrevitorKit
