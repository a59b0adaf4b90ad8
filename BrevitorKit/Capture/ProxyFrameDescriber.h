#pragma once

#include "BrevitorKit/Capture/FrameDescribing.h"
#include "BrevitorKit/Server/HTTPTransport.h"

#include <memory>
#include <string>
#include <string_view>

namespace BrevitorKit {

// Frame descriptions through the Glanceway server's describe request. 401 and 403 fail as
// `unauthorized`, 451 as `contentBlocked`, any other status outside 2xx as `server` with the
// start of the reply; a transport failure is passed on. Never retried here.
struct ProxyFrameDescriber final : FrameDescribing {
    static constexpr double timeout = 120;
    static constexpr std::string_view unauthorizedMessage = "The account key wasn't accepted for describing frames.";

    ProxyFrameDescriber(std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport);

    // Fails with EncodingError, sending nothing, when a frame's time is not finite.
    std::vector<FrameDescription> describe(
        std::vector<FrameToDescribe> frames, const std::string& context, std::stop_token token) override;

    // The request body: {"frames": [{"time", "image", "text"?}], "context"?}, compact, with a
    // slash inside a string written "\/"; an empty text or context is left out. Ill-formed UTF-8
    // is written as U+FFFD. Each picture is let go once encoded.
    static std::string body(std::vector<FrameToDescribe> frames, std::string_view context);
    // The descriptions of a 2xx reply; anything else fails as LLMError `decoding`.
    static std::vector<FrameDescription> descriptions(std::string_view reply);

    std::string baseURL;
    std::string accountKey;
    std::shared_ptr<HTTPTransport> transport;
};

} // namespace BrevitorKit
