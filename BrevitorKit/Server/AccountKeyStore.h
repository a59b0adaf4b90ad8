#pragma once

#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// Where the server clients read the user's account key. The variable BREVITOR_LICENSE_KEY
// comes first; without it the desktop's secret store, when one is given, is asked. The key
// is never logged, shown or written anywhere by the kit.
class AccountKeyStore {
public:
    static constexpr std::string_view environmentVariable = "BREVITOR_LICENSE_KEY";

    // Reads the key the desktop's secret store holds, or none; may fail.
    using SecretStore = std::function<std::optional<std::string>()>;

    explicit AccountKeyStore(EnvironmentLookup environment = processEnvironment, SecretStore secretStore = {});
    virtual ~AccountKeyStore() = default;

    // The key, or none when no source holds a non-empty one. A failing secret store fails
    // the read.
    virtual std::optional<std::string> read();

private:
    EnvironmentLookup environment_;
    SecretStore secretStore_;
};

} // namespace BrevitorKit
