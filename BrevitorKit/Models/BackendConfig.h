#pragma once

#include "BrevitorKit/Models/LLMBackend.h"
#include "BrevitorKit/Models/OpenAICompatibleBackend.h"
#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// Backend configuration JSON that lacks "id" or "kind", names an unknown kind, or holds a
// value of the wrong type. what() says which key and why.
class BackendConfigDecodingError : public std::exception {
public:
    explicit BackendConfigDecodingError(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// A storable description of one language-model backend. Keys never live here: only the
// name of the environment variable that holds one.
struct BackendConfig {
    enum class Kind { anthropic, openai, apple, proxy };
    static constexpr std::array<Kind, 4> allCases = {Kind::anthropic, Kind::openai, Kind::apple, Kind::proxy};
    // "anthropic", "openai", "apple" or "proxy".
    static std::string_view rawValue(Kind kind);
    // The kind of that exact text; none for any other.
    static std::optional<Kind> kindNamed(std::string_view rawValue);

    std::string id;
    Kind kind = Kind::anthropic;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> baseURL;
    std::optional<std::string> apiKeyEnv;
    std::optional<OpenAICompatibleBackend::TokenLimitField> tokenField;
    std::optional<std::int64_t> contextTokens;

    bool operator==(const BackendConfig&) const = default;

    // Reads the JSON form: "id" and "kind" required, every other key optional, null read as
    // absent, unknown keys ignored. Fails with BackendConfigDecodingError.
    static BackendConfig fromJSON(const nlohmann::json& object);
    // The same from text; text that is not JSON fails the same way.
    static BackendConfig decode(std::string_view text);
    // "id" and "kind" always, every other key only when its field is present.
    nlohmann::ordered_json toJSON() const;

    // The backend this configuration describes, with its key read from `environment` alone.
    // Fails with LLMError (missingAPIKey, invalidRequest) and builds nothing then.
    std::unique_ptr<LLMBackend> makeBackend(const EnvironmentLookup& environment) const;
};

} // namespace BrevitorKit
