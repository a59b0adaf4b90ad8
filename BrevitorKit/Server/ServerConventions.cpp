/*
 * Builds the address and headers of a server request and maps a failed status to an error.
 * jsonPost() joins the pieces: it checks the destination, then forms the address and adds the key.
 * statusFailure() works on the reply's side, from the status and the caller's texts alone.
 */
#include "BrevitorKit/Server/ServerConventions.h"

#include "BrevitorKit/Server/KeyDestination.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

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
    // A base address may carry a query (a tenant, say): the path goes before it. Its
    // fragment is never sent, so it is dropped.
    const std::string_view withoutFragment = baseURL.substr(0, baseURL.find('#'));
    // Searched after the fragment is cut off, so a "?" inside the fragment is not taken for the
    // start of a query.
    const std::size_t queryMark = withoutFragment.find('?');
    std::string_view location = withoutFragment.substr(0, queryMark);
    const std::string_view query =
        queryMark == std::string_view::npos ? std::string_view() : withoutFragment.substr(queryMark + 1);
    if (location.ends_with('/')) location.remove_suffix(1);
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string address(location);
    address += '/';
    address += path;
    if (!query.empty()) {
        // A path with a query of its own already has its "?", so the base's query is joined to it
        // with "&".
        address += path.find('?') == std::string_view::npos ? '?' : '&';
        address += query;
    }
    return address;
}

std::string bearer(std::string_view accountKey) { return "Bearer " + std::string(accountKey); }

void requireKeyDestination(std::string_view baseURL)
{
    if (auto problem = KeyDestination::problem(baseURL, "The Glanceway server address"))
        throw LLMError::invalidRequest(std::move(*problem));
}

HTTPRequest jsonPost(std::string_view baseURL, std::string_view path, std::string_view accountKey, double timeoutSeconds)
{
    // Must stay first: it throws for a refused address, before the key is copied into any header.
    requireKeyDestination(baseURL);
    HTTPRequest request;
    request.url = url(baseURL, path);
    request.method = "POST";
    request.timeoutSeconds = timeoutSeconds;
    request.headers = HTTPHeaders{
        {"authorization", bearer(accountKey)},
        {"content-type", "application/json"},
    };
    return request;
}

std::string replyStart(std::string_view body) { return UnicodeText::wellFormed(body.substr(0, replyStartBytes)); }

LLMError statusFailure(int status, const StatusTexts& texts, const ClientRows& clientRows)
{
    if (status == 401 || status == 403) return LLMError::unauthorized(texts.unauthorized);
    if (status == 451)
        return LLMError::contentBlocked(texts.contentBlocked.value_or(std::string(LLMError::contentBlockedMessage)));
    // Asked after the shared rows, so a client cannot redefine 401, 403 or 451; a status it
    // returns none for falls through to `server`.
    if (clientRows) {
        if (auto failure = clientRows(status)) return std::move(*failure);
    }
    return LLMError::server(status, texts.server);
}

} // namespace BrevitorKit::ServerConventions
