#pragma once

#include "BrevitorKit/Capture/PictureModerating.h"
#include "BrevitorKit/Server/HTTPTransport.h"

#include <memory>
#include <string>

namespace BrevitorKit {

// Picture checks through the Glanceway server's moderation request. 2xx is fine and 451
// blocked; every other status, 401 and 403 included, fails as a server error with the
// status and the start of the reply. Never retried.
struct ProxyPictureModerator final : PictureModerating {
    static constexpr double timeout = 10;

    ProxyPictureModerator(std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport);

    PictureVerdict moderate(const std::vector<std::uint8_t>& jpeg, std::stop_token token) override;

    std::string baseURL;
    std::string accountKey;
    std::shared_ptr<HTTPTransport> transport;
};

} // namespace BrevitorKit
