/*
 * Asks the environment and then the secret store afresh at each read, caching nothing; an empty
 * value counts as no key, so a variable set to nothing still lets the store be asked.
 */
#include "BrevitorKit/Server/AccountKeyStore.h"

namespace BrevitorKit {

AccountKeyStore::AccountKeyStore(EnvironmentLookup environment, SecretStore secretStore)
    : environment_(std::move(environment)), secretStore_(std::move(secretStore))
{
}

std::optional<std::string> AccountKeyStore::read()
{
    if (environment_) {
        if (auto key = environment_(std::string(environmentVariable)); key && !key->empty()) return key;
    }
    if (secretStore_) {
        if (auto key = secretStore_(); key && !key->empty()) return key;
    }
    return std::nullopt;
}

} // namespace BrevitorKit
