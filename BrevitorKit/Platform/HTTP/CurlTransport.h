#pragma once

#include "BrevitorKit/Server/HTTPTransport.h"

#include <cstddef>

namespace BrevitorKit {

// The system HTTP transport, over libcurl: one connection per send; the request's method,
// headers, body and time-out honoured (the time-out is the longest stretch without a byte
// moving, connecting included); TLS peer and host checked; redirects returned, never
// followed; no proxy for plain http or this machine; every status and header returned as it
// came. A stopped token ends the send within a few milliseconds with Cancelled.
class CurlTransport final : public HTTPTransport {
public:
    // A reply body larger than this fails the send at once with `decoding` (never retried), so
    // a runaway server cannot exhaust memory. A reply costs about its own size.
    static constexpr std::size_t defaultMaxReplyBytes = std::size_t{64} << 20;

    explicit CurlTransport(std::size_t maxReplyBytes = defaultMaxReplyBytes);

    HTTPReply send(const HTTPRequest& request, std::stop_token token) override;

private:
    std::size_t maxReplyBytes_;
};

} // namespace BrevitorKit
