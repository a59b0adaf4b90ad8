/*
 * Checks which server addresses may receive a key and what message a refused one gets. A table
 * drives the yes-or-no rule, with the address printed on failure, and a second test covers the
 * message built for a named option.
 */
#include "BrevitorKit/Server/KeyDestination.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

namespace {

TEST(KeyDestination, AllowsHTTPSAnywhereAndPlainHTTPOnlyToThisMachine)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example.com/v1", true},
        {"HTTPS://Api.Example.com", true},
        {"https://user@host.example:8443/x?y#z", true},
        {"http://LOCALHOST:8080", true},
        {"http://localhost", true},
        {"http://127.0.0.1:65535/v1/", true},
        {"http://[::1]:9000/", true},
        {"http://127.0.0.2", false},
        {"http://example.com", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.", false},
        {"http://localhost@evil.example", false},
        {"http://evil.example#@localhost", false},
        {"http://evil.example\\@127.0.0.1/", false},
        {"http://local%68ost/", false},
        {"http://127.0.0.1:80x/", false},
        {"http://127.0.0.1 /", false},
        {"ftp://localhost", false},
        {"ws://127.0.0.1", false},
        {"https:///path", false},
        {"https://", false},
        {"localhost:8080", false},
        {"127.0.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyDestination::isAllowed(c.address), c.allowed) << c.address;
}

TEST(KeyDestination, ProblemNamesTheOptionOnlyForARefusedAddress)
{
    EXPECT_EQ(KeyDestination::problem("https://api.example.com", "base_url"), std::nullopt);
    EXPECT_EQ(KeyDestination::problem("http://10.0.0.5:8080", "base_url"),
        "base_url must start with https://. Plain http:// is allowed only for localhost, 127.0.0.1 and ::1, so a key "
        "is never sent unencrypted.");
}

} // namespace
