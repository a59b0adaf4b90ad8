#pragma once

#include "BrevitorKit/Server/EnvironmentLookup.h"
#include "BrevitorKit/Server/HTTPTransport.h"
#include "BrevitorKit/Models/LLMError.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What every client of the Glanceway server does alike: where requests go, how the
// account key travels, and how a failed status becomes an LLMError.
namespace BrevitorKit::ServerConventions {

// Overrides the built-in base URL when set and not empty.
inline constexpr std::string_view baseURLVariable = "BREVITOR_SERVER_URL";

// BREVITOR_SERVER_URL when set and not empty, else ProxyBackend::defaultBaseURL.
std::string baseURL(const EnvironmentLookup& environment = processEnvironment);

// The base URL with the request's path ("v1/complete") appended as a path component, before
// any query of the base URL; the base URL's fragment is dropped.
std::string url(std::string_view baseURL, std::string_view path);

// The value of the "authorization" header: "Bearer " followed by the key.
std::string bearer(std::string_view accountKey);

// Fails with invalidRequest, carrying the key-destination text, when the account key may
// not go to this base URL (neither https nor plain http to this machine). Called before
// anything is sent.
void requireKeyDestination(std::string_view baseURL);

inline bool isSuccess(int status) { return status >= 200 && status <= 299; }

// A POST of a JSON body to the request's path with the account key: "authorization" and
// "content-type" and no other header; the caller sets the body. Checks the key destination first.
HTTPRequest jsonPost(std::string_view baseURL, std::string_view path, std::string_view accountKey, double timeoutSeconds);

// Bytes of a failed reply that a `server` failure carries as its message.
inline constexpr std::size_t replyStartBytes = 300;

// The reply's first replyStartBytes as UTF-8; ill-formed sequences, a character cut at the
// end among them, read as U+FFFD.
std::string replyStart(std::string_view body);

// The payloads a client gives the shared rows of a failed status.
struct StatusTexts {
    std::string unauthorized;
    // None: LLMError::contentBlockedMessage.
    std::optional<std::string> contentBlocked;
    std::string server;
};

// The failure of one status a client's own Part adds, or none for the shared rows.
using ClientRows = std::function<std::optional<LLMError>(int status)>;

// A status outside 200 to 299: 401 and 403 are `unauthorized`, 451 `contentBlocked`, then the
// client's own rows, and any other status `server` with the status.
LLMError statusFailure(int status, const StatusTexts& texts, const ClientRows& clientRows = {});

} // namespace BrevitorKit::ServerConventions
