#pragma once

#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace BrevitorKit::Testing {

// Sends requests for addresses under `from` to the same path under `to` (the stand-in's base
// URL) through the system transport, with the same method, headers, body and time-out, and
// records every request as it was given. Lets tests reach a backend whose address is fixed
// without any way for production code to change that address. An address under neither is
// refused with a transport failure, so nothing leaves this machine.
class RedirectingTransport : public HTTPTransport {
public:
    RedirectingTransport(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

    HTTPReply send(const HTTPRequest& request, std::stop_token token) override;

    // Every request as the backend gave it.
    std::vector<HTTPRequest> requests() const;

private:
    const std::string from_;
    const std::string to_;
    CurlTransport inner_;
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
};

// An environment made of a map.
EnvironmentLookup environmentOf(std::map<std::string, std::string> variables);

} // namespace BrevitorKit::Testing
