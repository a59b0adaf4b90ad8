/*
 * Rewrites the address prefix of each request and sends it on through the inner transport, keeping
 * a list of the originals under a mutex.
 */
#include "support/RedirectingTransport.h"

namespace BrevitorKit::Testing {

HTTPReply RedirectingTransport::send(const HTTPRequest& request, std::stop_token token)
{
    {
        // Locked only while recording, so a slow send does not hold up other threads. Recording
        // comes first, so refused requests are listed too.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    HTTPRequest redirected = request;
    if (request.url.starts_with(from_))
        redirected.url = to_ + request.url.substr(from_.size());
    else if (!request.url.starts_with(to_))
        throw TransportError(TransportError::Code::badURL, "Not an address of this test: " + request.url);
    return inner_.send(redirected, token);
}

std::vector<HTTPRequest> RedirectingTransport::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// The returned function owns the map, so it stays valid after the caller's variables are gone. A
// name that is missing gives std::nullopt, while one mapped to an empty string gives that empty
// string.
EnvironmentLookup environmentOf(std::map<std::string, std::string> variables)
{
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        if (const auto found = variables.find(name); found != variables.end()) return found->second;
        return std::nullopt;
    };
}

} // namespace BrevitorKit::Testing
