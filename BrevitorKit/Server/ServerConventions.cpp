#include "BrevitorKit/Server/ServerConventions.h"

#include "BrevitorKit/Server/KeyDestination.h"
#include "BrevitorKit/Models/ProxyBackend.h"

namespace BrevitorKit::ServerConventions {

std::string baseURL(const EnvironmentLookup& environment)
{
    if (environment) {
        if (auto chosen = environment(std::string(baseURLVariable)); chosen && !chosen->empty()) return *chosen;
    }
    return std::string(ProxyBackend::defaultBaseURL);
}

std::string url(std::string_view baseURL, std::string_view path)
{
    if (baseURL.ends_with('/')) baseURL.remove_suffix(1);
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string address(baseURL);
    address += '/';
    address += path;
    return address;
}

std::string bearer(std::string_view accountKey) { return "Bearer " + std::string(accountKey); }

void requireKeyDestination(std::string_view baseURL)
{
    if (auto problem = KeyDestination::problem(baseURL, "The Glanceway server address"))
        throw LLMError::invalidRequest(std::move(*problem));
}

LLMError statusFailure(int status, const StatusTexts& texts, const ClientRows& clientRows)
{
    if (status == 401 || status == 403) return LLMError::unauthorized(texts.unauthorized);
    if (status == 451)
        return LLMError::contentBlocked(texts.contentBlocked.value_or(std::string(LLMError::contentBlockedMessage)));
    if (clientRows) {
        if (auto failure = clientRows(status)) return std::move(*failure);
    }
    return LLMError::server(status, texts.server);
}

} // namespace BrevitorKit::ServerConventions
