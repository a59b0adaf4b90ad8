// The key-destination rule, checked against libcurl's own reading of the address: a key never
// goes over plain http to another machine, nor anywhere but http and https.
#include "FuzzInput.h"

#include "BrevitorKit/Server/KeyDestination.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string>

using namespace BrevitorKit;

namespace {

std::string part(CURLU* url, CURLUPart which)
{
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string address(reinterpret_cast<const char*>(data), size);
    if (!KeyDestination::isAllowed(address)) return 0;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    // What curl would connect to (it reads the text up to a NUL); an address curl cannot read
    // is never sent.
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return 0;
    const auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    for (auto& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(scheme == "https" || scheme == "http");
    FUZZ_CHECK(!host.empty());
    if (scheme == "http") FUZZ_CHECK(host == "localhost" || host == "127.0.0.1" || host == "[::1]");
    return 0;
}
