/*
 * Checks the rules shared by requests to the server: where the base address comes from, how a path
 * is joined to it, which failure a status turns into, and which addresses are refused. The
 * environment is passed in as a lookup function, so the tests never touch the real process
 * environment.
 */
#include "BrevitorKit/Server/ServerConventions.h"

#include "BrevitorKit/Server/KeyDestination.h"
#include "BrevitorKit/Models/ProxyBackend.h"

#include <gtest/gtest.h>

#include <map>

using namespace BrevitorKit;

namespace {

// The map is moved into the returned lambda, which therefore stays valid after this function ends.
// An absent name gives nullopt, which differs from a variable set to an empty string.
EnvironmentLookup serverEnvironment(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
        if (auto found = values.find(name); found != values.end()) return found->second;
        return std::nullopt;
    };
}

TEST(ServerConventions, BuiltInBaseURLIsHTTPSAndTheVariableOverridesIt)
{
    // Stricter than the check below it, which would also accept plain http to localhost.
    EXPECT_TRUE(ProxyBackend::defaultBaseURL.starts_with("https://"));
    EXPECT_TRUE(KeyDestination::isAllowed(ProxyBackend::defaultBaseURL));
    EXPECT_EQ(ServerConventions::baseURL(serverEnvironment({})), ProxyBackend::defaultBaseURL);
    // A variable set to nothing counts as not set.
    EXPECT_EQ(
        ServerConventions::baseURL(serverEnvironment({{"BREVITOR_SERVER_URL", ""}})), ProxyBackend::defaultBaseURL);
    EXPECT_EQ(ServerConventions::baseURL(serverEnvironment({{"BREVITOR_SERVER_URL", "http://127.0.0.1:8123"}})),
        "http://127.0.0.1:8123");
}

TEST(ServerConventions, PathIsAppendedAsAPathComponent)
{
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // One slash joins the two sides whether the base, the path or neither brings it. When the path
    // has a query of its own, that goes first and the base's follows after an ampersand, as in
    // lang=de&tenant=1.
    const Case cases[] = {
        {"https://api.example.com", "v1/complete", "https://api.example.com/v1/complete"},
        {"https://api.example.com/", "v1/transcribe", "https://api.example.com/v1/transcribe"},
        {"http://127.0.0.1:9/proxy", "v1/config", "http://127.0.0.1:9/proxy/v1/config"},
        // The path goes before the base address's query; a fragment is never sent.
        {"http://127.0.0.1:8080/?tenant=1", "v1/complete", "http://127.0.0.1:8080/v1/complete?tenant=1"},
        {"https://api.example.com/proxy?tenant=1&x=2", "v1/config", "https://api.example.com/proxy/v1/config?tenant=1&x=2"},
        {"https://api.example.com?tenant=1", "/v1/config", "https://api.example.com/v1/config?tenant=1"},
        {"https://api.example.com/proxy#top", "v1/config", "https://api.example.com/proxy/v1/config"},
        {"https://api.example.com/?tenant=1#top", "v1/config", "https://api.example.com/v1/config?tenant=1"},
        {"https://api.example.com/?tenant=1", "v1/extras?lang=de", "https://api.example.com/v1/extras?lang=de&tenant=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerConventions::url(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

TEST(ServerConventions, ReservedStatusesComeBeforeTheClientsRows)
{
    // In order: the text for 401 and 403, an optional text for 451, and the text for other server
    // failures. With nullopt in the middle, 451 falls back to contentBlockedMessage.
    const ServerConventions::StatusTexts texts{"The account key wasn't accepted.", std::nullopt, "server said"};
    // Claims 401 on purpose. The table still expects unauthorized there, which shows that the row
    // was not used, while 429 is not reserved and takes the row's overloaded.
    const ServerConventions::ClientRows rows = [](int status) -> std::optional<LLMError> {
        if (status == 401 || status == 429) return LLMError::overloaded();
        return std::nullopt;
    };
    struct Case {
        int status;
        LLMError expected;
    };
    // 500 and 302 match neither a reserved status nor a row, so they become server failures that
    // keep their number.
    const Case cases[] = {
        {401, LLMError::unauthorized("The account key wasn't accepted.")},
        {403, LLMError::unauthorized("The account key wasn't accepted.")},
        {451, LLMError::contentBlocked(std::string(LLMError::contentBlockedMessage))},
        {429, LLMError::overloaded()},
        {500, LLMError::server(500, "server said")},
        {302, LLMError::server(302, "server said")},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerConventions::statusFailure(c.status, texts, rows), c.expected) << c.status;
    EXPECT_EQ(ServerConventions::statusFailure(451, {"", "Blocked.", ""}), LLMError::contentBlocked("Blocked."));
}

TEST(ServerConventions, KeyDestinationRefusalIsAnInvalidRequest)
{
    EXPECT_NO_THROW(ServerConventions::requireKeyDestination("http://localhost:1234"));
    try {
        ServerConventions::requireKeyDestination("http://192.168.1.20");
        // Reached only when nothing was thrown; without it, an accepted address would pass the
        // test unnoticed.
        FAIL() << "an insecure address was accepted";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Kind::invalidRequest);
        EXPECT_TRUE(error.text().starts_with("The Glanceway server address must start with https://."));
    }
}

} // namespace
