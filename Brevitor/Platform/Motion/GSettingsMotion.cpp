// GIO first: its headers name struct fields "signals", which Qt's keyword would replace.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "Brevitor/Platform/Motion/GSettingsMotion.h"

namespace Brevitor {

// The signal handler keeps a raw pointer to this struct, so it must stay at one address; the owner
// holds it on the heap.
struct GSettingsMotion::Settings {
    GSettings* settings = nullptr;
    gulong handler = 0;
    std::function<void(bool)> listener;

    ~Settings()
    {
        if (!settings) return;
        // Disconnected first, as the settings object lives on if anything else holds a reference
        // and would then call into a destroyed struct.
        if (handler) g_signal_handler_disconnect(settings, handler);
        g_object_unref(settings);
    }

    // Takes `schema` (and `backend`, when there is one) over; no settings without the key.
    void open(GSettingsSchema* schema, GSettingsBackend* backend)
    {
        // The key is checked beforehand because GLib aborts the process when a missing key is
        // read.
        if (schema && g_settings_schema_has_key(schema, key)) {
            settings = g_settings_new_full(schema, backend, nullptr);
            // The unary plus turns the lambda into the plain function pointer GLib needs. The
            // listener is looked up at each change, so onChange can replace it without
            // reconnecting.
            const auto changed = +[](GSettings*, const gchar*, gpointer data) {
                auto& self = *static_cast<Settings*>(data);
                if (self.listener) self.listener(g_settings_get_boolean(self.settings, key));
            };
            handler = g_signal_connect(settings, "changed::enable-animations", G_CALLBACK(changed), this);
            // GSettings tells of a change only once the key has been read.
            g_settings_get_boolean(settings, key);
        }
        // The settings object holds references of its own, so these are dropped whether or not it
        // was made.
        if (schema) g_settings_schema_unref(schema);
        if (backend) g_object_unref(backend);
    }
};

GSettingsMotion::GSettingsMotion()
    : settings_(std::make_unique<Settings>())
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // TRUE searches parent sources too. A schema that is not installed gives null, and open() then
    // leaves the settings unavailable.
    settings_->open(source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr, nullptr);
}

GSettingsMotion::GSettingsMotion(const std::string& schemaFolder, const std::string& settingsFile)
    : settings_(std::make_unique<Settings>())
{
    GError* error = nullptr;
    GSettingsSchemaSource* source
        = g_settings_schema_source_new_from_directory(schemaFolder.c_str(), nullptr, FALSE, &error);
    if (error) g_error_free(error);
    if (!source) return;
    // FALSE keeps the search to the given folder. The schema found has its own reference, so the
    // source can be released before it is used.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, FALSE);
    g_settings_schema_source_unref(source);
    settings_->open(schema, schema ? g_keyfile_settings_backend_new(settingsFile.c_str(), "/", nullptr) : nullptr);
}

GSettingsMotion::~GSettingsMotion() = default;

bool GSettingsMotion::isAvailable() const { return settings_->settings != nullptr; }

bool GSettingsMotion::animationsEnabled() const
{
    return settings_->settings ? g_settings_get_boolean(settings_->settings, key) : true;
}

void GSettingsMotion::onChange(std::function<void(bool enabled)> listener)
{
    settings_->listener = std::move(listener);
}

} // namespace Brevitor
