/*
 * Checks where the account key is read from, with lambdas in place of the environment and the
 * secret store: a variable that is not empty wins, then the stored key, and an empty value counts
 * as none.
 */
#include "BrevitorKit/Server/AccountKeyStore.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace BrevitorKit;

namespace {

TEST(AccountKeyStore, EnvironmentComesFirstThenTheSecretStore)
{
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        std::optional<std::string> stored;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"variable set", "env-key", "stored-key", "env-key"},
        {"variable empty", "", "stored-key", "stored-key"},
        {"variable missing", std::nullopt, "stored-key", "stored-key"},
        {"stored key empty", std::nullopt, "", std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Collects the names the store looks up, to check below that it asks once and for this
        // variable only, whichever source gives the key.
        std::vector<std::string> asked;
        AccountKeyStore store(
            [&](const std::string& name) {
                asked.push_back(name);
                return c.variable;
            },
            [&] { return c.stored; });
        EXPECT_EQ(store.read(), c.key) << c.name;
        EXPECT_EQ(asked, std::vector<std::string>{"BREVITOR_LICENSE_KEY"}) << c.name;
    }
    // Built without a secret store, it has only the variable to go by.
    EXPECT_EQ(AccountKeyStore([](const std::string&) { return std::nullopt; }).read(), std::nullopt);
}

TEST(AccountKeyStore, FailingSecretStoreFailsTheRead)
{
    AccountKeyStore store([](const std::string&) { return std::nullopt; },
        []() -> std::optional<std::string> { throw std::runtime_error("The secret store is locked."); });
    // The error must come out of read(); returning no key would make a locked store look like one
    // without a key.
    EXPECT_THROW(store.read(), std::runtime_error);
}

} // namespace
