/*
 * Reads a backend's JSON description into a BackendConfig, writes it back, and builds the backend
 * it describes. Reading goes through small typed getters that throw BackendConfigDecodingError
 * naming the offending key, while makeBackend reports its own problems as LLMError. Absent
 * settings stay absent in the struct, so defaults are chosen only in makeBackend and do not leak
 * into the stored JSON. Keys are looked up at build time from the environment function the caller
 * passes.
 */
#include "BrevitorKit/Models/BackendConfig.h"

#include "BrevitorKit/Models/AnthropicBackend.h"
#include "BrevitorKit/Models/FoundationModelsBackend.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Models/SystemOnDeviceModel.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Server/KeyDestination.h"

#include <algorithm>
#include <limits>

namespace BrevitorKit {

namespace {

using nlohmann::json;

constexpr std::string_view defaultEffort = "medium";
constexpr std::string_view openAIKeyVariable = "OPENAI_API_KEY";
constexpr std::string_view licenseKeyVariable = "BREVITOR_LICENSE_KEY";
constexpr std::string_view baseURLOption = "base_url";

// Being noreturn lets callers use the value straight after a check, and lets optionalInteger end
// without a return.
[[noreturn]] void fail(std::string_view key, std::string_view why)
{
    throw BackendConfigDecodingError("\"" + std::string(key) + "\" " + std::string(why));
}

// The pointer refers into `object` and is good only while that object lives unchanged. Null and
// missing look the same to the getters, which is why a null "id" is reported as missing.
const json* present(const json& object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string requiredString(const json& object, std::string_view key)
{
    const json* value = present(object, key);
    if (!value) fail(key, "is missing.");
    if (!value->is_string()) fail(key, "is not a text.");
    return value->get<std::string>();
}

std::optional<std::string> optionalString(const json& object, std::string_view key)
{
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) fail(key, "is not a text.");
    return value->get<std::string>();
}

// An absolute address: a scheme, a colon and something after it, nothing a URL cannot hold.
bool isAbsoluteAddress(std::string_view text)
{
    const auto colon = text.find(':');
    // Refuses text with no colon, with an empty scheme such as ":x", and with nothing after the
    // scheme such as "https:".
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!alpha(text[0])) return false;
    for (const char c : text.substr(0, colon))
        if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
    return std::ranges::none_of(text, [](char c) {
        // Compared as unsigned, so that bytes of 0x80 and up are not negative and mistaken for
        // control characters. Spaces, controls and DEL are refused anywhere in the text.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

std::optional<std::int64_t> optionalInteger(const json& object, std::string_view key)
{
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    // Must come before is_number_integer, which is also true for unsigned values. The parser
    // stores non-negative integers as unsigned, so 9223372036854775808 is caught here instead of
    // wrapping to a negative number; -5 takes the signed branch, and 1.0 is a float and fails.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "does not fit a 64-bit integer.");
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    fail(key, "is not an integer.");
}

// The key in `variable`, or missingAPIKey naming it when it is unset or empty.
std::string requiredKey(const EnvironmentLookup& environment, const std::string& variable)
{
    // An empty lookup function counts as an unset variable, since calling it would throw
    // bad_function_call.
    std::optional<std::string> key = environment ? environment(variable) : std::nullopt;
    if (!key || key->empty()) throw LLMError::missingAPIKey(variable);
    return std::move(*key);
}

// Rethrows the problem text as invalidRequest, so that an address refused by KeyDestination stops
// makeBackend before a backend is built.
void requireKeyDestination(const std::string& address)
{
    if (auto problem = KeyDestination::problem(address, baseURLOption)) throw LLMError::invalidRequest(std::move(*problem));
}

} // namespace

std::string_view BackendConfig::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::anthropic:
        return "anthropic";
    case Kind::openai:
        return "openai";
    case Kind::apple:
        return "apple";
    case Kind::proxy:
        return "proxy";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::optional<BackendConfig::Kind> BackendConfig::kindNamed(std::string_view raw)
{
    // Searches through rawValue, so both directions share one table of names. The match is
    // case-sensitive, and a new kind must be added to allCases to be found here.
    for (const Kind kind : allCases)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

// Keys are checked in the order below and the first bad one is thrown, so a configuration with
// several mistakes reports just one of them.
BackendConfig BackendConfig::fromJSON(const json& object)
{
    if (!object.is_object()) throw BackendConfigDecodingError("A backend configuration is not a JSON object.");
    BackendConfig config;
    config.id = requiredString(object, "id");
    const std::string kind = requiredString(object, "kind");
    const auto known = kindNamed(kind);
    if (!known) fail("kind", "is not one of \"anthropic\", \"openai\", \"apple\" and \"proxy\".");
    config.kind = *known;
    config.model = optionalString(object, "model");
    config.effort = optionalString(object, "effort");
    config.baseURL = optionalString(object, "base_url");
    if (config.baseURL && !isAbsoluteAddress(*config.baseURL)) fail("base_url", "is not an absolute address.");
    config.apiKeyEnv = optionalString(object, "api_key_env");
    // An absent field leaves tokenField unset and makeBackend picks the default; a text that names
    // no known field is an error, not a fallback.
    if (const auto field = optionalString(object, "token_field")) {
        config.tokenField = OpenAICompatibleBackend::tokenLimitField(*field);
        if (!config.tokenField) fail("token_field", "is neither \"max_completion_tokens\" nor \"max_tokens\".");
    }
    config.contextTokens = optionalInteger(object, "context_tokens");
    return config;
}

BackendConfig BackendConfig::decode(std::string_view text)
{
    // The false argument turns parse exceptions off, so a syntax error arrives as a discarded
    // value and can be reported as this module's own error type.
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded()) throw BackendConfigDecodingError("A backend configuration is not JSON.");
    return fromJSON(object);
}

nlohmann::ordered_json BackendConfig::toJSON() const
{
    // ordered_json keeps insertion order, so the keys are written in the order of these lines.
    nlohmann::ordered_json object;
    object["id"] = id;
    object["kind"] = rawValue(kind);
    if (model) object["model"] = *model;
    if (effort) object["effort"] = *effort;
    if (baseURL) object["base_url"] = *baseURL;
    if (apiKeyEnv) object["api_key_env"] = *apiKeyEnv;
    if (tokenField) object["token_field"] = OpenAICompatibleBackend::rawValue(*tokenField);
    if (contextTokens) object["context_tokens"] = *contextTokens;
    return object;
}

std::unique_ptr<LLMBackend> BackendConfig::makeBackend(const EnvironmentLookup& environment) const
{
    switch (kind) {
    // Only the model and effort are taken from the configuration here; base_url, api_key_env,
    // token_field and context_tokens have no effect on this kind.
    case Kind::anthropic:
        return std::make_unique<AnthropicBackend>(AnthropicBackend::fromEnvironment(environment,
            model.value_or(std::string(AnthropicBackend::defaultModel)), effort.value_or(std::string(defaultEffort))));
    case Kind::openai: {
        if (!model) throw LLMError::invalidRequest(id + ": a model is required for an OpenAI-compatible backend.");
        const std::string variable = apiKeyEnv.value_or(std::string(openAIKeyVariable));
        const std::string address = baseURL.value_or(std::string(OpenAICompatibleBackend::defaultBaseURL));
        // An api_key_env that is present but empty skips both checks. Otherwise requiredKey is
        // called just for its exception, its result being dropped, and a missing key is reported
        // ahead of a refused address.
        if (!variable.empty()) {
            requiredKey(environment, variable);
            requireKeyDestination(address);
        }
        return std::make_unique<OpenAICompatibleBackend>(OpenAICompatibleBackend::fromEnvironment(environment,
            variable, address, *model, contextTokens.value_or(OpenAICompatibleBackend::defaultContextTokens),
            tokenField.value_or(OpenAICompatibleBackend::TokenLimitField::maxCompletionTokens)));
    }
    // The on-device model takes no key and uses none of the optional fields.
    case Kind::apple:
        return std::make_unique<FoundationModelsBackend>(std::make_shared<SystemOnDeviceModel>());
    case Kind::proxy: {
        const std::string variable = apiKeyEnv.value_or(std::string(licenseKeyVariable));
        std::string key = requiredKey(environment, variable);
        const std::string address = baseURL.value_or(std::string(ProxyBackend::defaultBaseURL));
        // Must pass before the key is handed over to the backend together with this address.
        requireKeyDestination(address);
        // Here context_tokens takes the place of the default chunk size.
        return std::make_unique<ProxyBackend>(address, std::move(key),
            contextTokens.value_or(ProxyBackend::defaultMaxChunkTokens), 2, std::make_shared<CurlTransport>(),
            systemSleep);
    }
    }
    // Each case above returns or throws, so only a kind outside the enumerators gets here.
    throw LLMError::invalidRequest(id + ": unknown backend kind.");
}

} // namespace BrevitorKit
