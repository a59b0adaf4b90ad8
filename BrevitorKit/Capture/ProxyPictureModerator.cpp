/*
 * Posts one picture as Base64 in a JSON body and reads the verdict from the status code of the
 * reply.
 */
#include "BrevitorKit/Capture/ProxyPictureModerator.h"

#include "BrevitorKit/Common/Base64.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Server/ServerConventions.h"

#include <nlohmann/json.hpp>

namespace BrevitorKit {

ProxyPictureModerator::ProxyPictureModerator(
    std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport)
    : baseURL(std::move(baseURL))
    , accountKey(std::move(accountKey))
    , transport(std::move(transport))
{
}

PictureVerdict ProxyPictureModerator::moderate(const std::vector<std::uint8_t>& jpeg, std::stop_token token)
{
    HTTPRequest request = ServerConventions::jsonPost(baseURL, "v1/moderate", accountKey, timeout);
    request.body = nlohmann::json{{"image", Base64::encoded(jpeg)}}.dump();

    // Nothing is caught here, so an exception from the transport reaches the caller as it is.
    const HTTPReply reply = transport->send(request, token);
    const int status = reply.response.statusCode;
    if (ServerConventions::isSuccess(status)) return PictureVerdict::fine;
    // This status is an answer, not a failure, so it has to be tested before the throw that takes
    // all the rest.
    if (status == 451) return PictureVerdict::blocked;
    throw LLMError::server(status, ServerConventions::replyStart(reply.body));
}

} // namespace BrevitorKit
