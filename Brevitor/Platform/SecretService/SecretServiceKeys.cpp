#include "Brevitor/Platform/SecretService/SecretServiceKeys.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Brevitor {

namespace {

// What the look-up's own thread hands back; shared, so that a thread that is given up on can
// still finish on its own.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::string> key;
    GCancellable* cancellable = g_cancellable_new();

    ~Lookup() { g_object_unref(cancellable); }
};

std::optional<std::string> search(GCancellable* cancellable)
{
    // A service of its own, on the session bus as it is now, rather than the shared one.
    GError* error = nullptr;
    SecretService* service
        = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    g_clear_error(&error);
    if (!service) return std::nullopt;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const std::string application = BREVITOR_APP_ID;
    const std::string applicationName(SecretServiceKeys::applicationAttribute);
    const std::string keyName(SecretServiceKeys::keyAttribute);
    const std::string keyValue(SecretServiceKeys::keyValue);
    g_hash_table_insert(attributes, const_cast<char*>(applicationName.c_str()), const_cast<char*>(application.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>(keyName.c_str()), const_cast<char*>(keyValue.c_str()));
    // Without SECRET_SEARCH_UNLOCK nothing is unlocked and nobody is prompted; locked items come
    // back without their secrets.
    GList* items = secret_service_search_sync(service, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable, &error);
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    std::optional<std::string> key;
    for (GList* item = items; item && !key; item = item->next) {
        auto* found = static_cast<SecretItem*>(item->data);
        if (secret_item_get_locked(found)) continue;
        SecretValue* value = secret_item_get_secret(found);
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (bytes && length > 0) key = std::string(bytes, length);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return key;
}

} // namespace

SecretServiceKeys::SecretServiceKeys(std::chrono::milliseconds timeout)
    : timeout_(timeout)
{
}

std::optional<std::string> SecretServiceKeys::lookup() const
{
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup] {
            // Its own main context, so that nothing of the look-up is dispatched on another thread's.
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            auto key = search(lookup->cancellable);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
            std::lock_guard lock(lookup->mutex);
            lookup->key = std::move(key);
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_for(lock, timeout_, [&] { return lookup->done; })) {
        // A service that does not answer in time reads as no key; the thread ends once cancelled.
        g_cancellable_cancel(lookup->cancellable);
        return std::nullopt;
    }
    return std::move(lookup->key);
}

} // namespace Brevitor
