// Backend configurations as people write them: a configuration or its typed decoding error; a
// configuration writes back to the same value, and building its backend from an empty
// environment ends in a backend or an LLMError.
#include "FuzzInput.h"

#include "BrevitorKit/Models/BackendConfig.h"
#include "BrevitorKit/Models/LLMError.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BackendConfig config;
    try {
        config = BackendConfig::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const BackendConfigDecodingError&) {
        return 0;
    }
    const auto written = config.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    FUZZ_CHECK(BackendConfig::decode(written) == config);
    try {
        const auto backend = config.makeBackend([](const std::string&) { return std::optional<std::string>(); });
        FUZZ_CHECK(backend != nullptr);
        (void)backend->name();
        (void)backend->contextTokens();
    } catch (const LLMError&) {
    }
    return 0;
}
