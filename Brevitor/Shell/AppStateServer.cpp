/*
 * Hands the recording, feedback and history models closures that build a server client at the
 * moment one is needed. Each closure goes through one shared lookup of key, address and transport,
 * and gives a null pointer when that lookup yields nothing, so callers must check the result. The
 * three models must exist before the factories are set, since the closures are stored in them.
 */
#include "Brevitor/Shell/AppState.h"

#include "BrevitorKit/Capture/ProxyFrameDescriber.h"
#include "BrevitorKit/Capture/ProxyPictureModerator.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Server/ExtrasClient.h"
#include "BrevitorKit/Server/ServerConventions.h"

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// What every client is built from; read again at every call, so a key stored after launch
// is used by the next client.
struct Access {
    std::string baseURL;
    std::string key;
    std::shared_ptr<HTTPTransport> transport;
};

// A key store that throws counts as having no key, as does an empty key; the address is looked up
// only once a key is in hand.
std::optional<Access> access(AccountKeyStore& keys, const EnvironmentLookup& environment)
{
    std::optional<std::string> key;
    try {
        key = keys.read();
    } catch (...) {
        return std::nullopt;
    }
    if (!key || key->empty()) return std::nullopt;
    return Access {ServerConventions::baseURL(environment), std::move(*key), std::make_shared<CurlTransport>()};
}

} // namespace

void AppState::setServerFactories()
{
    // The closures capture these copies instead of the state itself, so they keep the key store
    // alive and don't depend on the state's lifetime.
    auto keys = keyStore_;
    auto environment = environment_;
    record_->makeCloudTranscriber = [keys, environment](const CloudTranscriber::Settings& settings) {
        auto with = access(*keys, environment);
        // Typed, as this lambda declares no return type and both returns must deduce the same one;
        // a bare nullptr would not compile.
        if (!with) return std::shared_ptr<CloudTranscriber>();
        return CloudTranscriber::make(
            std::make_shared<ProxyTranscriptionClient>(with->baseURL, with->key, with->transport), settings);
    };
    record_->makeSummaryBackend = [keys, environment]() -> std::shared_ptr<LLMBackend> {
        auto with = access(*keys, environment);
        if (!with) return nullptr;
        return std::make_shared<ProxyBackend>(with->baseURL, with->key, 90000, 2, with->transport);
    };
    record_->makeFrameDescriber = [keys, environment]() -> std::shared_ptr<FrameDescribing> {
        auto with = access(*keys, environment);
        if (!with) return nullptr;
        return std::make_shared<ProxyFrameDescriber>(with->baseURL, with->key, with->transport);
    };
    record_->makePictureModerator = [keys, environment]() -> std::shared_ptr<PictureModerating> {
        auto with = access(*keys, environment);
        if (!with) return nullptr;
        return std::make_shared<ProxyPictureModerator>(with->baseURL, with->key, with->transport);
    };
    // Feedback and history each get a copy of this closure, and every call makes a separate client
    // with its own transport.
    auto extras = [keys, environment]() -> std::shared_ptr<ExtrasProviding> {
        auto with = access(*keys, environment);
        if (!with) return nullptr;
        return std::make_shared<ExtrasClient>(with->baseURL, with->key, with->transport);
    };
    feedback_->setMakeExtras(extras);
    history_->makeExtras = extras;
}

} // namespace Brevitor
